// The command line: a command, its options and its operands, checked as far as they can be
// without opening anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"

struct Options {
    enum class Device { Default, Virtual, Wav, Named };

    std::string command;  // play, record, tone, loop, latency, devices; empty before one
    std::vector<std::string> operands;

    bool help = false;
    bool version = false;
    bool quiet = false;
    bool force = false;
    bool verbose = false;  // -v: the device's format and buffer geometry
    bool fast = false;

    std::optional<std::uint32_t> rate;
    std::optional<std::uint32_t> channels;
    std::optional<std::uint32_t> bits;
    std::string encoding;  // -f of a raw layout not the library's ("S16_BE"); "" for its own
    std::optional<double> duration;  // seconds
    double frequency = 440.0;        // Hz
    std::uint32_t count = 10;        // latency clicks
    std::string type;                // "", or -t: "raw", "wav", "flac", "ogg", "aiff", "au"

    Device device = Device::Default;
    std::uint32_t cableDelayMs = 0;  // -D virtual:MS
    std::string wavPath;             // -D wav:PATH
    std::string deviceName;          // -D NAME: a device the platform knows by name (hw:0)

    // -l and -L: list the sound cards' devices, or every device name, instead of running.
    bool listCards = false;
    bool listNames = false;

    // Parses argv against the commands of the tool's table; throws ToolError::usage with a
    // one-line message.
    static Options parse(int argc, const char* const* argv, const std::vector<Command>& commands);

    // Whether the command was given -D wav:PATH.
    bool onWavFile() const { return device == Device::Wav; }
};
