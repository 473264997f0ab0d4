// Chooses and installs the devices a command plays on and captures from, as the process's
// default endpoints, each wrapped so the tool can follow it. With -D default it first checks
// that the default devices open for the format; when one the command needs does not, it
// fails, or, for a command that may run on the cable, says so once on stderr and takes the
// virtual cable instead.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cli/Options.h"
#include "devices/CountingInputEndpoint.h"
#include "devices/CountingOutputEndpoint.h"
#include "devices/DeviceChoice.h"
#include "endpoints/PcmFormat.h"

namespace platform {
class VirtualCable;
}
class WavFileEndpoint;

class DeviceSetup {
  public:
    // What a command needs, as DeviceChoice, which passes them on, defines them.
    static constexpr unsigned kOutput = DeviceChoice::kOutput;
    static constexpr unsigned kInput = DeviceChoice::kInput;
    static constexpr unsigned kInputIfThere = DeviceChoice::kInputIfThere;
    static constexpr unsigned kOrCable = DeviceChoice::kOrCable;

    // Throws ToolError::failure when a device the command needs cannot be had.
    DeviceSetup(const Options& options, const platform::PcmFormat& format, unsigned needs);
    ~DeviceSetup();

    DeviceSetup(const DeviceSetup&) = delete;
    DeviceSetup& operator=(const DeviceSetup&) = delete;

    // The installed endpoints; nullptr for a direction not installed.
    CountingOutputEndpoint* output() const { return output_.get(); }
    CountingInputEndpoint* input() const { return input_.get(); }

    bool onCable() const { return cable_ != nullptr; }
    bool onFile() const { return onFile_; }
    bool realTime() const { return !fastFile_; }

    // After the device has taken the last byte: how long until it has sounded, and until
    // the input has captured it too.
    std::chrono::milliseconds playTail() const;
    std::chrono::milliseconds captureTail() const;

    // "the virtual cable (delay 0 ms)", "the default device", "wav:PATH".
    std::string name() const;

    // Why -D wav:PATH could not be opened or written; empty for other devices.
    std::string fileProblem() const;
    // Why the file -D wav:PATH records from ended before its header said; empty otherwise.
    std::string fileShortfall() const;
    std::uint64_t fileFramesThere() const;

    // Why the default output (or input) does not open for format; empty when it does.
    static std::string defaultOutputProblem(const platform::PcmFormat& format);
    static std::string defaultInputProblem(const platform::PcmFormat& format);
    // The same for any endpoint; "no output device" when endpoint is null or does not answer
    // within probe::kAnswerWithin. A stop asked for meanwhile ends the process.
    static std::string outputProblem(const std::shared_ptr<platform::OutputEndpoint>& endpoint,
                                     const platform::PcmFormat& format);
    static std::string inputProblem(const std::shared_ptr<platform::InputEndpoint>& endpoint,
                                    const platform::PcmFormat& format);

  private:
    // The look itself, on the probe's thread: each open waits as long as the device does.
    static std::string openProblem(const std::shared_ptr<platform::OutputEndpoint>& endpoint,
                                   const platform::PcmFormat& format);
    static std::string openProblem(const std::shared_ptr<platform::InputEndpoint>& endpoint,
                                   const platform::PcmFormat& format);
    void useCable(std::uint32_t delayMs, unsigned needs);
    void useNamed(const std::string& name, unsigned needs);
    // What a real device and the sound server behind it may still hold when the device has
    // taken the last block.
    std::chrono::milliseconds deviceBuffer() const;

    const platform::PcmFormat format_;
    std::unique_ptr<platform::VirtualCable> cable_;
    std::shared_ptr<CountingOutputEndpoint> output_;
    std::shared_ptr<CountingInputEndpoint> input_;
    std::string wavPath_;
    std::shared_ptr<WavFileEndpoint> file_;
    std::string deviceName_;  // -D NAME
    bool onFile_ = false;
    bool fastFile_ = false;
};
