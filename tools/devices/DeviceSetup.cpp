/*
 * Chooses a command's endpoints and installs them as the process's defaults until the object is
 * destroyed. The cable and a WAV file are installed directly, while default and named devices
 * first pass a trial open under a deadline. What is installed is a counting wrapper, so trials of
 * the default must come first, while the platform still returns the device itself. The tail
 * methods tell how long to wait after the last byte.
 */
#include "devices/DeviceSetup.h"

#include <algorithm>
#include <cstdio>

#include "cli/ToolError.h"
#include "devices/DeviceProbe.h"
#include "devices/FormatBridge.h"
#include "devices/NullCaptureTarget.h"
#include "devices/PacedInputEndpoint.h"
#include "devices/WavFileEndpoint.h"
#include "endpoints/EndpointControl.h"
#include "terminal/FormatText.h"
#include "virtual/VirtualCable.h"

std::string DeviceSetup::defaultOutputProblem(const platform::PcmFormat& format) {
    return outputProblem(platform::defaultOutput(), format);
}

std::string DeviceSetup::outputProblem(const std::shared_ptr<platform::OutputEndpoint>& endpoint,
                                       const platform::PcmFormat& format) {
    if (!endpoint) {
        return "no output device";
    }
    // Captured by value: past the deadline the probing thread runs on after this call has
    // returned, and the shared pointer keeps the endpoint alive for it.
    return probe::within([endpoint, format] { return openProblem(endpoint, format); },
                         probe::kAnswerWithin, "no output device");
}

std::string DeviceSetup::openProblem(const std::shared_ptr<platform::OutputEndpoint>& endpoint,
                                     const platform::PcmFormat& format) {
    // Closes before the answer is handed back, so a trial that answered no longer holds the device
    // when the library opens it.
    std::unique_ptr<platform::OutputStream> stream;
    platform::EndpointResult result = endpoint->open(format, &stream);
    if (result == platform::EndpointResult::BadFormat && format.bitsPerSample != 16) {
        // The library retries such a format with 16-bit samples; the tool converts.
        platform::PcmFormat sixteen = format;
        sixteen.bitsPerSample = 16;
        result = endpoint->open(sixteen, &stream);
    }
    if (result == platform::EndpointResult::Ok) {
        return {};
    }
    if (result == platform::EndpointResult::BadFormat) {
        return "the output device does not take " + text::format(toAudioFormat(format));
    }
    return "no output device";
}

std::string DeviceSetup::defaultInputProblem(const platform::PcmFormat& format) {
    return inputProblem(platform::defaultInput(), format);
}

std::string DeviceSetup::inputProblem(const std::shared_ptr<platform::InputEndpoint>& endpoint,
                                      const platform::PcmFormat& format) {
    if (!endpoint) {
        return "no input device";
    }
    return probe::within([endpoint, format] { return openProblem(endpoint, format); },
                         probe::kAnswerWithin, "no input device");
}

std::string DeviceSetup::openProblem(const std::shared_ptr<platform::InputEndpoint>& endpoint,
                                     const platform::PcmFormat& format) {
    if (endpoint->probe() != platform::EndpointResult::Ok) {
        return "no input device";
    }
    // Declared before the stream, so it is destroyed after it. Unlike for the output, a refused
    // format is not retried at 16 bits.
    NullCaptureTarget target;
    std::unique_ptr<platform::InputStream> stream;
    const platform::EndpointResult result = endpoint->open(format, &target, &stream);
    if (result == platform::EndpointResult::Ok) {
        return {};
    }
    if (result == platform::EndpointResult::BadFormat) {
        return "the input device does not take " + text::format(toAudioFormat(format));
    }
    return "no input device";
}

// Each ToolError thrown here or in useNamed() comes before the first setDefault call. Keep it so:
// the destructor does not run when the constructor throws, and an installed endpoint would stay
// behind.
DeviceSetup::DeviceSetup(const Options& options, const platform::PcmFormat& format, unsigned needs)
    : format_(format) {
    if (options.device == Options::Device::Virtual) {
        useCable(options.cableDelayMs, needs);
        return;
    }
    if (options.device == Options::Device::Named) {
        useNamed(options.deviceName, needs);
        return;
    }
    if (options.device == Options::Device::Wav) {
        auto file = std::make_shared<WavFileEndpoint>(options.wavPath, options.fast);
        file_ = file;
        wavPath_ = options.wavPath;
        onFile_ = true;
        fastFile_ = options.fast;
        // The file is either written or read: when an output is needed, no input is made, whatever
        // else needs holds.
        if (needs & kOutput) {
            output_ = std::make_shared<CountingOutputEndpoint>(file);
            platform::setDefaultOutput(output_);
        } else {
            input_ = std::make_shared<CountingInputEndpoint>(file);
            platform::setDefaultInput(input_);
        }
        return;
    }

    std::string problem;
    if (needs & kOutput) {
        problem = defaultOutputProblem(format);
    }
    // This local hides the member function inputProblem() for the rest of the constructor.
    std::string inputProblem;
    if (problem.empty() && (needs & (kInput | kInputIfThere))) {
        inputProblem = defaultInputProblem(format);
        // With kOutput | kInputIfThere (1 + 4 = 5) a dead input leaves problem empty, and the
        // command plays without measuring.
        if (needs & kInput) {
            problem = inputProblem;
        }
    }
    if (!problem.empty() && !(needs & kOrCable)) {
        throw ToolError::failure("default device: " + problem +
                                 "; -D virtual uses the virtual cable");
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "qzvaudio: default device: %s; using the virtual cable\n",
                     problem.c_str());
        // Moves both directions to the cable even if just one failed, so output and input stay on
        // the same device.
        useCable(0, needs);
        return;
    }
    if (needs & kOutput) {
        // The old default is fetched and wrapped before the wrapper takes its place.
        output_ = std::make_shared<CountingOutputEndpoint>(platform::defaultOutput());
        platform::setDefaultOutput(output_);
    }
    if ((needs & kInput) || ((needs & kInputIfThere) && inputProblem.empty())) {
        input_ = std::make_shared<CountingInputEndpoint>(platform::defaultInput());
        platform::setDefaultInput(input_);
    } else if (needs & kInputIfThere) {
        std::fprintf(stderr, "qzvaudio: default device: %s; nothing will be measured\n",
                     inputProblem.c_str());
    }
}

// Setting cable_ also switches name() and both tails to the cable's answers. The cable has an
// input of its own, so kInputIfThere counts as kInput.
void DeviceSetup::useCable(std::uint32_t delayMs, unsigned needs) {
    cable_ = std::make_unique<platform::VirtualCable>(delayMs);
    if (needs & kOutput) {
        output_ = std::make_shared<CountingOutputEndpoint>(cable_->output());
        platform::setDefaultOutput(output_);
    }
    if (needs & (kInput | kInputIfThere)) {
        input_ = std::make_shared<CountingInputEndpoint>(cable_->input());
        platform::setDefaultInput(input_);
    }
}

void DeviceSetup::useNamed(const std::string& name, unsigned needs) {
    deviceName_ = name;
    auto output = (needs & kOutput) ? platform::namedOutput(name) : nullptr;
    auto input = (needs & (kInput | kInputIfThere)) ? platform::namedInput(name) : nullptr;
    // Null may just mean not asked for, so need and pointer are tested together. Even an optional
    // input throws here, since null stands for a build without ALSA.
    if (((needs & kOutput) && !output) || ((needs & (kInput | kInputIfThere)) && !input)) {
        throw ToolError::failure(name + ": qzvaudio was built without ALSA; the devices are " +
                                 "default, virtual[:MS] and wav:PATH");
    }
    // A name answers or not as the default does; no cable stands in for a device named.
    std::string problem = output ? outputProblem(output, format_) : std::string();
    std::string inputIssue;
    if (problem.empty() && input) {
        inputIssue = inputProblem(input, format_);
        if (needs & kInput) {
            problem = inputIssue;
        }
    }
    // Matches the exact wording of outputProblem(), inputProblem() and both openProblem() forms; a
    // text changed there must change here too, or the hint about names is lost.
    if (problem == "no output device" || problem == "no input device") {
        throw ToolError::failure(name + ": " + problem +
                                 " of that name, or it does not answer (qzvaudio -L lists " +
                                 "the names)");
    }
    if (!problem.empty()) {
        throw ToolError::failure(name + ": " + problem);
    }
    if (output) {
        output_ = std::make_shared<CountingOutputEndpoint>(output);
        platform::setDefaultOutput(output_);
    }
    // An issue still set here belongs to an optional input; a required one has thrown above.
    if (input && inputIssue.empty()) {
        // A name may be a device that keeps no time (ALSA's null): it is paced.
        input_ =
            std::make_shared<CountingInputEndpoint>(std::make_shared<PacedInputEndpoint>(input));
        platform::setDefaultInput(input_);
    } else if (input) {
        std::fprintf(stderr, "qzvaudio: %s: %s; nothing will be measured\n", name.c_str(),
                     inputIssue.c_str());
    }
}

// Clears just the directions this object installed; a default it did not replace is left alone.
DeviceSetup::~DeviceSetup() {
    if (output_) {
        platform::setDefaultOutput(nullptr);
    }
    if (input_) {
        platform::setDefaultInput(nullptr);
    }
}

std::chrono::milliseconds DeviceSetup::playTail() const {
    if (onFile_) {
        return std::chrono::milliseconds(fastFile_ ? 0 : WavFileEndpoint::kLeadMs);
    }
    if (cable_) {
        return std::chrono::milliseconds(platform::VirtualCable::kLeadMs);
    }
    // A real device still holds its buffer when it has taken the last block, and a sound
    // server as much again behind that: allow four blocks and a quarter of a second.
    return deviceBuffer() + std::chrono::milliseconds(250);
}

std::chrono::milliseconds DeviceSetup::deviceBuffer() const {
    // Blocks last longest at the lowest depth the device may have been opened with.
    platform::PcmFormat shortest = format_;
    // A 24-bit format counts as 16, an 8-bit one stays at 8. Fewer bytes a second make the buffer
    // last longer, so the wait errs on the long side.
    shortest.bitsPerSample = std::min<std::uint32_t>(format_.bitsPerSample, 16);
    // Four blocks of 4096 bytes are 16384; at 192000 bytes a second they last 85 ms, rounded down,
    // and playTail() makes that 335. The floor of 1 below prevents a division by zero.
    auto bytes = 4ull * 4096;
    return std::chrono::milliseconds(bytes * 1000 /
                                     std::max<std::uint32_t>(shortest.bytesPerSec(), 1));
}

std::chrono::milliseconds DeviceSetup::captureTail() const {
    if (cable_) {
        // The cable's delay, then a chunk for the capture to hand it on, with room to spare.
        return std::chrono::milliseconds(cable_->delayMs() + 200);
    }
    // Once the output has sounded, the input brings it within a chunk (an eighth of a
    // second, or 1600 bytes) and the sound server's own latency.
    const auto chunkMs = std::min<std::uint64_t>(
        125, 1600ull * 1000 / std::max<std::uint32_t>(format_.bytesPerSec(), 1));
    // At 176400 bytes a second 1600 bytes last 9 ms, giving 159 in all. Below 12800 bytes a second
    // the 125 ms cap applies, so the wait is at most 275.
    return std::chrono::milliseconds(chunkMs + 150);
}

std::string DeviceSetup::fileProblem() const {
    // file_ is set for a WAV device alone, so an empty text can also mean that no file is in use.
    return file_ ? file_->problem() : std::string();
}

std::string DeviceSetup::fileShortfall() const {
    return file_ ? file_->shortfall() : std::string();
}

std::uint64_t DeviceSetup::fileFramesThere() const {
    return file_ ? file_->framesThere() : 0;
}

std::string DeviceSetup::name() const {
    // Tested first, so after a fallback from the default device the name is that of the cable in
    // use.
    if (cable_) {
        return "the virtual cable (delay " + std::to_string(cable_->delayMs()) + " ms)";
    }
    if (onFile_) {
        return "wav:" + wavPath_;
    }
    if (!deviceName_.empty()) {
        return deviceName_;
    }
    return "the default device";
}
