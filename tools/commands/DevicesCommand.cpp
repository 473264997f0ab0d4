/*
 * Reports whether output and input are there and which common formats they open for. The candidate
 * formats are built once and surveyed together, and the results come back as flags matched to them
 * by position, so the order of the list must not change between survey and printing. A WAV file
 * given as the device takes a shorter path that reads its format instead. The exit status is 0
 * only when both directions are usable.
 */
#include "commands/DevicesCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ToolError.h"
#include "devices/DeviceChoice.h"
#include "files/SoundFileReader.h"
#include "terminal/FormatText.h"

namespace {

// The usual rates, up to what sound servers and cards take (384 kHz).
const std::uint32_t kRates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                                88200, 96000, 176400, 192000, 352800, 384000};
const std::uint32_t kBits[] = {8, 16, 24, 32};

// Every depth, channel count (1 and 2) and rate the command tries, depth by depth.
std::vector<AudioFormat> candidates() {
    // Rate varies fastest, so the 13 rates of one depth and channel count stand next to each
    // other, 4 * 2 * 13 = 104 formats in all. listFormats relies on this grouping to print one
    // line per group.
    std::vector<AudioFormat> formats;
    for (auto bits : kBits) {
        for (std::uint32_t channels = 1; channels <= 2; ++channels) {
            for (auto rate : kRates) {
                formats.push_back(AudioFormat{channels, rate, bits});
            }
        }
    }
    return formats;
}

// Prints one line per depth and channel count that opens at some rate; returns whether any
// format opened. opens holds one entry for each candidate, in order.
bool listFormats(const std::vector<AudioFormat>& formats, const std::vector<bool>& opens) {
    bool any = false;
    std::string rates;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (opens[i]) {
            rates += " " + std::to_string(formats[i].samplesPerSec);
        }
        // The end test comes first so that formats[i + 1] is never read past the end. Index 12,
        // 8-bit mono at 384000, closes the first group because index 13 is stereo.
        bool lastRate = i + 1 == formats.size() || formats[i + 1].channels != formats[i].channels ||
                        formats[i + 1].bitsPerSample != formats[i].bitsPerSample;
        if (lastRate && !rates.empty()) {
            std::printf("  %2u-bit %-6s%s Hz\n", formats[i].bitsPerSample,
                        formats[i].channels == 1 ? "mono" : "stereo", rates.c_str());
            any = true;
        }
        // Cleared at the end of every group, or the next line would repeat these rates.
        if (lastRate) {
            rates.clear();
        }
    }
    if (!any) {
        std::printf("  opens for none of the usual formats\n");
    }
    return any;
}

// Returns true only if the device is present and opens for at least one format; when it is absent,
// opens is not read.
bool show(const char* direction, const std::string& name, bool present,
          const std::vector<AudioFormat>& formats, const std::vector<bool>& opens) {
    if (!present) {
        std::printf("%s: %s: no device\n", direction, name.c_str());
        return false;
    }
    std::printf("%s: %s\n", direction, name.c_str());
    return listFormats(formats, opens);
}

}  // namespace

int runDevices(const Options& options) {
    if (options.device == Options::Device::Wav) {
        std::printf("output: wav:%s: writes a WAV in the format played\n", options.wavPath.c_str());
        // The file has to be readable to serve as input, so a ToolError becomes the input line and
        // status 1; other exceptions pass through.
        try {
            SoundFileReader file(options.wavPath, std::nullopt);
            std::printf("input: wav:%s: %s, captured at any depth\n", options.wavPath.c_str(),
                        text::format(file.format()).c_str());
            return 0;
        } catch (const ToolError& e) {
            std::printf("input: wav:%s: %s\n", options.wavPath.c_str(), e.what());
            return 1;
        }
    }
    const auto formats = candidates();
    const auto survey = DeviceChoice::survey(options, formats);
    bool output = show("output", survey.name, survey.hasOutput, formats, survey.outputOpens);
    // Both calls are made before the results are combined; inside the && below, a failed output
    // would keep the input from being shown.
    bool input = show("input", survey.name, survey.hasInput, formats, survey.inputOpens);
    return output && input ? 0 : 1;
}
