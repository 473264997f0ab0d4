/*
 * Answers questions about the devices in use by forwarding them to one DeviceSetup, built by the
 * constructor. That setup may lack an output or an input, so forwards that need one test for null
 * and return a neutral value. survey() and the listing functions are static and ask the platform
 * directly; survey() opens trial streams and closes each before the next format.
 */
#include "devices/DeviceChoice.h"

#include "devices/DeviceSetup.h"
#include "devices/FormatBridge.h"
#include "devices/NullCaptureTarget.h"
#include "endpoints/DeviceNames.h"
#include "endpoints/EndpointControl.h"
#include "virtual/VirtualCable.h"

namespace {

// answered: whether the device answered any open, if only to refuse its format; a name
// that is nowhere answers none.
std::vector<bool> outputOpens(const std::shared_ptr<platform::OutputEndpoint>& output,
                              const std::vector<AudioFormat>& formats, bool* answered) {
    std::vector<bool> opens;
    *answered = false;
    for (const auto& format : formats) {
        std::unique_ptr<platform::OutputStream> stream;
        const auto result = output->open(toEndpointFormat(format), &stream);
        // A refused format still proves the device is there: NoDevice, BadFormat, Ok gives false,
        // false, true with answered true, while NoDevice throughout leaves answered false.
        opens.push_back(result == platform::EndpointResult::Ok);
        *answered = *answered || result != platform::EndpointResult::NoDevice;
    }
    return opens;
}

std::vector<bool> inputOpens(const std::shared_ptr<platform::InputEndpoint>& input,
                             const std::vector<AudioFormat>& formats) {
    // Declared ahead of the streams, so it outlives each one opened onto it.
    NullCaptureTarget target;
    std::vector<bool> opens;
    for (const auto& format : formats) {
        std::unique_ptr<platform::InputStream> stream;
        opens.push_back(input->open(toEndpointFormat(format), &target, &stream) ==
                        platform::EndpointResult::Ok);
    }
    return opens;
}

// hasOutput starts as whether there is an endpoint and is then overwritten by whether it answered
// an open; an input is judged by probe() instead. A side that is passed over keeps an empty list,
// so check its flag before indexing by format.
DeviceChoice::Survey surveyOf(std::string name,
                              const std::shared_ptr<platform::OutputEndpoint>& output,
                              const std::shared_ptr<platform::InputEndpoint>& input,
                              const std::vector<AudioFormat>& formats) {
    DeviceChoice::Survey survey;
    survey.name = std::move(name);
    survey.hasOutput = output != nullptr;
    survey.hasInput = input != nullptr && input->probe() == platform::EndpointResult::Ok;
    if (survey.hasOutput) {
        survey.outputOpens = outputOpens(output, formats, &survey.hasOutput);
    }
    if (survey.hasInput) {
        survey.inputOpens = inputOpens(input, formats);
    }
    return survey;
}

}  // namespace

// Building the setup also tries and installs the devices; a ToolError from there passes through,
// and no DeviceChoice exists.
DeviceChoice::DeviceChoice(const Options& options, const AudioFormat& format, unsigned needs)
    : setup_(std::make_unique<DeviceSetup>(options, toEndpointFormat(format), needs)) {}

// Defined here, where DeviceSetup is complete: unique_ptr cannot delete a type that is merely
// declared.
DeviceChoice::~DeviceChoice() = default;

bool DeviceChoice::hasOutput() const {
    return setup_->output() != nullptr;
}

bool DeviceChoice::hasInput() const {
    return setup_->input() != nullptr;
}

// Empty in two cases: there is no output, or no stream has opened on it yet.
std::optional<AudioFormat> DeviceChoice::outputFormat() const {
    auto opened = setup_->output() ? setup_->output()->openedFormat() : std::nullopt;
    if (!opened) {
        return std::nullopt;
    }
    return toAudioFormat(*opened);
}

// 0 also stands for having no output; hasOutput() tells the two apart.
std::uint64_t DeviceChoice::outputBytesTaken() const {
    return setup_->output() ? setup_->output()->bytesTaken() : 0;
}

std::optional<std::chrono::steady_clock::time_point> DeviceChoice::outputSoundsBy() const {
    return setup_->output() ? setup_->output()->soundsBy() : std::nullopt;
}

// Points into the output endpoint, so do not keep it beyond this DeviceChoice.
DeviceOutages* DeviceChoice::outputOutages() const {
    return setup_->output() ? &setup_->output()->outages() : nullptr;
}

std::uint64_t DeviceChoice::outputBlocksQueued() const {
    return setup_->output() ? setup_->output()->blocksQueued() : 0;
}

std::uint64_t DeviceChoice::outputBlocksEnded() const {
    return setup_->output() ? setup_->output()->blocksEnded() : 0;
}

// Reading clears the number: a second call gives -1 unless another block has ended unplayed in
// between.
std::int64_t DeviceChoice::takeFirstUnplayedBlock() const {
    return setup_->output() ? setup_->output()->takeFirstUnplayed() : -1;
}

// Clears the refusal as it reads, so the same refusal is not reported twice.
std::int64_t DeviceChoice::takeOutputHeldFramesLost() const {
    return setup_->output() ? setup_->output()->takeHeldFramesLost() : 0;
}

std::uint32_t DeviceChoice::inputOpens() const {
    return setup_->input() ? setup_->input()->opens() : 0;
}

bool DeviceChoice::onCable() const {
    return setup_->onCable();
}

bool DeviceChoice::onFile() const {
    return setup_->onFile();
}

bool DeviceChoice::realTime() const {
    return setup_->realTime();
}

std::chrono::milliseconds DeviceChoice::playTail() const {
    return setup_->playTail();
}

std::chrono::milliseconds DeviceChoice::captureTail() const {
    return setup_->captureTail();
}

std::string DeviceChoice::fileProblem() const {
    return setup_->fileProblem();
}

std::string DeviceChoice::fileShortfall() const {
    return setup_->fileShortfall();
}

std::uint64_t DeviceChoice::fileFramesThere() const {
    return setup_->fileFramesThere();
}

std::string DeviceChoice::name() const {
    return setup_->name();
}

DeviceChoice::Survey DeviceChoice::survey(const Options& options,
                                          const std::vector<AudioFormat>& formats) {
    if (options.device == Options::Device::Virtual) {
        // Lives until surveyOf() has returned; the Survey keeps a name and flags but no endpoint.
        platform::VirtualCable cable(options.cableDelayMs);
        return surveyOf("the virtual cable (delay " + std::to_string(cable.delayMs()) + " ms)",
                        cable.output(), cable.input(), formats);
    }
    if (options.device == Options::Device::Named) {
        return surveyOf(options.deviceName, platform::namedOutput(options.deviceName),
                        platform::namedInput(options.deviceName), formats);
    }
    // Whatever is neither virtual nor named is surveyed as the default. Null asks for the
    // description without the server's list.
    return surveyOf("default (" + defaultServedBy(nullptr) + ")", platform::defaultOutput(),
                    platform::defaultInput(), formats);
}

std::vector<DeviceChoice::Listed> DeviceChoice::cardDevices() {
    std::vector<Listed> listed;
    for (const auto& d : platform::cardDevices()) {
        // Card 0, device 3 becomes hw:0,3, a name that can be given back to -D.
        listed.push_back(Listed{"hw:" + std::to_string(d.card) + "," + std::to_string(d.device),
                                "card " + std::to_string(d.card) + ": " + d.cardId + " [" +
                                    d.cardName + "], device " + std::to_string(d.device) + ": " +
                                    d.deviceId + " [" + d.deviceName + "]",
                                d.output, d.input});
    }
    return listed;
}

// Appends to serverDevices without clearing it, and returns before touching it when no server
// answers.
std::string DeviceChoice::defaultServedBy(std::vector<Listed>* serverDevices) {
    const platform::ServerDevices server = platform::serverDevices();
    if (!server.answers) {
        return "ALSA's default PCM, no sound server answers";
    }
    if (serverDevices != nullptr) {
        for (const auto& d : server.devices) {
            serverDevices->push_back(Listed{d.name, d.description, d.output, d.input});
        }
    }
    return "the sound server " + server.server + ", sink " + server.defaultSink + ", source " +
           server.defaultSource;
}

std::vector<DeviceChoice::Listed> DeviceChoice::namedDevices() {
    std::vector<Listed> listed;
    for (const auto& d : platform::namedDevices()) {
        // Copied into the tool's own type, so callers need not include the endpoint headers.
        listed.push_back(Listed{d.name, d.description, d.output, d.input});
    }
    return listed;
}
