// One row of the tool's command table (commands/CommandTable.cpp): all that the command line,
// the help and main know of a command.
#pragma once

#include <initializer_list>

struct Options;

// The options a command may take, as bits of Command::options; every command takes --help.
enum OptionKey : unsigned {
    kHelpOption,
    kQuietOption,
    kForceOption,
    kFastOption,
    kRateOption,
    kChannelsOption,
    kBitsOption,
    kFormatOption,
    kDurationOption,
    kFrequencyOption,
    kCountOption,
    kTypeOption,
    kDeviceOption,
    kListCardsOption,
    kListNamesOption,
    kVerboseOption,
};

constexpr unsigned optionBits(std::initializer_list<OptionKey> keys) {
    unsigned bits = 1u << kHelpOption;
    for (auto key : keys) {
        bits |= 1u << key;
    }
    return bits;
}

struct Command {
    const char* name;
    const char* operands;  // for the tool's help: "FILE...", or "" for none
    const char* summary;   // one line for the tool's help
    const char* help;      // what 'qzvaudio NAME --help' prints
    unsigned options;      // optionBits() of what it takes
    int (*run)(const Options& options);
};
