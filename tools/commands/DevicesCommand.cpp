#include "commands/DevicesCommand.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "terminal/FormatText.h"
#include "devices/NullCaptureTarget.h"
#include "files/SoundFileReader.h"
#include "cli/ToolError.h"
#include "endpoints/EndpointControl.h"
#include "virtual/VirtualCable.h"

namespace {

const std::uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
const std::uint32_t kBits[] = {8, 16, 24, 32};

// Prints one line per depth and channel count that opens at some rate; returns whether any
// format opened. opens(format) tries one.
template <typename Opens>
bool listFormats(Opens opens) {
    bool any = false;
    for (auto bits : kBits) {
        for (std::uint32_t channels = 1; channels <= 2; ++channels) {
            std::string rates;
            for (auto rate : kRates) {
                if (opens(platform::PcmFormat{channels, rate, bits})) {
                    rates += " " + std::to_string(rate);
                }
            }
            if (!rates.empty()) {
                std::printf("  %2u-bit %-6s%s Hz\n", bits, channels == 1 ? "mono" : "stereo",
                            rates.c_str());
                any = true;
            }
        }
    }
    if (!any) {
        std::printf("  opens for none of the usual formats\n");
    }
    return any;
}

bool showOutput(const std::string& name, const std::shared_ptr<platform::OutputEndpoint>& output) {
    if (!output) {
        std::printf("output: %s: no device\n", name.c_str());
        return false;
    }
    std::printf("output: %s\n", name.c_str());
    return listFormats([&](const platform::PcmFormat& format) {
        std::unique_ptr<platform::OutputStream> stream;
        return output->open(format, &stream) == platform::EndpointResult::Ok;
    });
}

bool showInput(const std::string& name, const std::shared_ptr<platform::InputEndpoint>& input) {
    if (!input || input->probe() != platform::EndpointResult::Ok) {
        std::printf("input: %s: no device\n", name.c_str());
        return false;
    }
    std::printf("input: %s\n", name.c_str());
    NullCaptureTarget target;
    return listFormats([&](const platform::PcmFormat& format) {
        std::unique_ptr<platform::InputStream> stream;
        return input->open(format, &target, &stream) == platform::EndpointResult::Ok;
    });
}

}  // namespace

int runDevices(const Options& options) {
    bool output = false;
    bool input = false;
    switch (options.device) {
        case Options::Device::Default:
            output = showOutput("default", platform::defaultOutput());
            input = showInput("default", platform::defaultInput());
            break;
        case Options::Device::Virtual: {
            platform::VirtualCable cable(options.cableDelayMs);
            std::string name =
                "the virtual cable (delay " + std::to_string(cable.delayMs()) + " ms)";
            output = showOutput(name, cable.output());
            input = showInput(name, cable.input());
            break;
        }
        case Options::Device::Wav: {
            std::printf("output: wav:%s: writes a WAV in the format played\n",
                        options.wavPath.c_str());
            output = true;
            try {
                SoundFileReader file(options.wavPath, std::nullopt);
                std::printf("input: wav:%s: %s, captured at any depth\n", options.wavPath.c_str(),
                            text::format(file.format()).c_str());
                input = true;
            } catch (const ToolError& e) {
                std::printf("input: wav:%s: %s\n", options.wavPath.c_str(), e.what());
            }
            break;
        }
    }
    return output && input ? 0 : 1;
}
