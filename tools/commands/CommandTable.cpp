/*
 * Builds the tool's command table once and looks rows up in it by name. Each row ties a command's
 * name and operand text to a one-line summary, its longer help, the set of options it accepts and
 * the function that runs it. findCommand searches the same table, so a command added as a row is
 * found without further change here.
 */
#include "commands/CommandTable.h"

#include "commands/DevicesCommand.h"
#include "commands/LatencyCommand.h"
#include "commands/LoopCommand.h"
#include "commands/PlayCommand.h"
#include "commands/RecordCommand.h"
#include "commands/ToneCommand.h"
#include "terminal/HelpText.h"

const std::vector<Command>& commandTable() {
    // Built on the first call and kept until the program exits, so references to it and pointers
    // to its rows stay valid between calls. An option left out of a row's optionBits is not in
    // that command's set: loop, for one, has no kForceOption.
    static const std::vector<Command> table = {
        {"play", "FILE...", "play WAV, FLAC, Ogg or raw files ('-' reads standard input)",
         help::kPlay,
         optionBits({kQuietOption, kForceOption, kFastOption, kRateOption, kChannelsOption,
                     kBitsOption, kFormatOption, kDurationOption, kTypeOption, kDeviceOption,
                     kListCardsOption, kListNamesOption, kVerboseOption}),
         runPlay},
        {"record", "FILE", "record WAV, FLAC, Ogg, AIFF, AU or raw files ('-' to stdout)",
         help::kRecord,
         optionBits({kQuietOption, kForceOption, kRateOption, kChannelsOption, kBitsOption,
                     kFormatOption, kDurationOption, kTypeOption, kDeviceOption, kListCardsOption,
                     kListNamesOption, kVerboseOption}),
         runRecord},
        {"tone", "", "play a sine tone and measure what the input hears of it", help::kTone,
         optionBits({kQuietOption, kForceOption, kFastOption, kRateOption, kChannelsOption,
                     kBitsOption, kDurationOption, kFrequencyOption, kDeviceOption}),
         runTone},
        {"loop", "", "play what the input captures (a monitor)", help::kLoop,
         optionBits({kQuietOption, kRateOption, kChannelsOption, kBitsOption, kDurationOption,
                     kDeviceOption}),
         runLoop},
        {"latency", "", "measure the round trip from output to input over a loopback",
         help::kLatency,
         optionBits({kQuietOption, kRateOption, kChannelsOption, kBitsOption, kCountOption,
                     kDeviceOption}),
         runLatency},
        {"devices", "", "show the default output and input and the formats they open for",
         help::kDevices, optionBits({kDeviceOption, kListCardsOption, kListNamesOption}),
         runDevices},
    };
    return table;
}

// The match is exact and case-sensitive: "play" finds its row, "Play" and "pla" give nullptr. The
// pointer refers into the static table, so the caller must not delete it.
const Command* findCommand(const std::string& name) {
    for (const auto& command : commandTable()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}
