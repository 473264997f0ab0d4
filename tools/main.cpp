// qzvaudio: a command-line host of the library, moving audio only through its ten exports.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/Options.h"
#include "cli/ToolError.h"
#include "commands/CommandTable.h"
#include "commands/DeviceListing.h"
#include "qzvaudio.h"
#include "terminal/HelpText.h"
#include "terminal/Interrupt.h"

namespace {

int run(const Options& options) {
    if (options.version) {
        std::printf("qzvaudio %d.%d.%d\n", QZVAUDIO_VERSION_MAJOR, QZVAUDIO_VERSION_MINOR,
                    QZVAUDIO_VERSION_PATCH);
        return 0;
    }
    const Command* command = findCommand(options.command);
    // An explicit request for help wins over a listing, and a listing needs no valid command.
    if (!options.help && (options.listCards || options.listNames)) {
        return runListing(options);
    }
    if (options.help || command == nullptr) {
        // Help that was asked for goes to stdout with status 0; a missing or unknown command gets
        // the general text on stderr and the usage status.
        std::string text = command ? command->help : help::tool(commandTable());
        std::fputs(text.c_str(), options.help ? stdout : stderr);
        return options.help ? 0 : ToolError::kUsage;
    }
    return command->run(options);
}

}  // namespace

int main(int argc, char** argv) {
    interrupt::install();
    // Parsing happens inside the try, so a ToolError from the options is reported like one from a
    // command.
    try {
        return interrupt::finish(run(Options::parse(argc, argv, commandTable())));
    } catch (const ToolError& e) {
        // Flushing first keeps buffered normal output ahead of the error message when both streams
        // share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "qzvaudio: %s\n", e.what());
        return interrupt::finish(e.status());
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "qzvaudio: %s\n", e.what());
        return interrupt::finish(ToolError::kFailure);
    }
}
