// qzvaudio: a command-line host of the library, moving audio only through its ten exports.
#include <cstdio>
#include <exception>

#include "commands/DevicesCommand.h"
#include "terminal/HelpText.h"
#include "terminal/Interrupt.h"
#include "commands/LatencyCommand.h"
#include "commands/LoopCommand.h"
#include "cli/Options.h"
#include "commands/PlayCommand.h"
#include "commands/RecordCommand.h"
#include "commands/ToneCommand.h"
#include "cli/ToolError.h"
#include "qzvaudio.h"

namespace {

int run(const Options& options) {
    if (options.version) {
        std::printf("qzvaudio %d.%d.%d\n", QZVAUDIO_VERSION_MAJOR, QZVAUDIO_VERSION_MINOR,
                    QZVAUDIO_VERSION_PATCH);
        return 0;
    }
    if (options.help || options.command.empty()) {
        std::fputs(helpText(options.command), options.help ? stdout : stderr);
        return options.help ? 0 : ToolError::kUsage;
    }
    if (options.command == "play") {
        return runPlay(options);
    }
    if (options.command == "record") {
        return runRecord(options);
    }
    if (options.command == "tone") {
        return runTone(options);
    }
    if (options.command == "loop") {
        return runLoop(options);
    }
    if (options.command == "latency") {
        return runLatency(options);
    }
    return runDevices(options);
}

}  // namespace

int main(int argc, char** argv) {
    interrupt::install();
    try {
        return run(Options::parse(argc, argv));
    } catch (const ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "qzvaudio: %s\n", e.what());
        return e.status();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "qzvaudio: %s\n", e.what());
        return ToolError::kFailure;
    }
}
