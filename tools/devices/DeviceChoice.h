// The devices a command plays on and captures from, as -D names them: the system's default
// (for a command that asks, the virtual cable when it does not open), the virtual cable, or a
// WAV file. While it lives they are the process's default endpoints, so the library's exports
// open them; it reports what they did that the library cannot say. The rest of the tool
// reaches devices through this header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/DeviceOutages.h"
#include "cli/Options.h"
#include "files/AudioFormat.h"

class DeviceSetup;

class DeviceChoice {
  public:
    enum Need : unsigned {
        kOutput = 1,
        kInput = 2,
        kInputIfThere = 4,  // capture when the device has an input, else only play
        kOrCable = 8,       // the virtual cable when the default device does not open
    };

    // Throws ToolError::failure when a device the command needs cannot be had.
    DeviceChoice(const Options& options, const AudioFormat& format, unsigned needs);
    ~DeviceChoice();

    DeviceChoice(const DeviceChoice&) = delete;
    DeviceChoice& operator=(const DeviceChoice&) = delete;

    bool hasOutput() const;
    bool hasInput() const;

    // The format the output's last stream opened with (the library may have fallen back to
    // 16-bit samples), if one opened; the bytes every stream opened so far has played.
    std::optional<AudioFormat> outputFormat() const;
    std::uint64_t outputBytesTaken() const;
    // When the output went away while playing; null without output. The player adds what
    // was lost, which it alone knows.
    DeviceOutages* outputOutages() const;
    // The output's blocks, as CountingOutputEndpoint counts them: queued to a stream, ended,
    // and the lowest number of one that ended unplayed since the last take (-1 for none).
    std::uint64_t outputBlocksQueued() const;
    std::uint64_t outputBlocksEnded() const;
    std::int64_t takeFirstUnplayedBlock() const;
    // Frames a dead output took with it (CountingOutputEndpoint::takeHeldFramesLost).
    std::int64_t takeOutputHeldFramesLost() const;

    // Streams asked of the input, opened or not: each after the first is a restart of a
    // capture that went silent.
    std::uint32_t inputOpens() const;

    bool onCable() const;
    bool onFile() const;
    bool realTime() const;

    // When what the output has taken will have sounded, as the device said at its last
    // block; none when it cannot tell, and then playTail() is the wait.
    std::optional<std::chrono::steady_clock::time_point> outputSoundsBy() const;

    // After the device has taken the last byte: how long until it has sounded, and until
    // the input has captured it too.
    std::chrono::milliseconds playTail() const;
    std::chrono::milliseconds captureTail() const;

    // "the virtual cable (delay 2 ms)", "the default device", "wav:PATH".
    std::string name() const;

    // Why -D wav:PATH could not be opened or written, in the system's words and with what
    // the file kept; empty while it could, and for other devices.
    std::string fileProblem() const;
    // Once a recording from -D wav:PATH has reached the file's end: why that came before
    // its header said ("PATH: truncated: ..."); empty otherwise.
    std::string fileShortfall() const;
    // With a shortfall: the frames the file held, all of which the input delivers.
    std::uint64_t fileFramesThere() const;

    // Which of formats the output and the input of -D default or -D virtual[:MS] open for,
    // tried one by one without installing anything.
    struct Survey {
        std::string name;  // "default", "the virtual cable (delay 2 ms)"
        bool hasOutput = false;
        bool hasInput = false;
        std::vector<bool> outputOpens;  // one for each of formats, in order
        std::vector<bool> inputOpens;
    };
    static Survey survey(const Options& options, const std::vector<AudioFormat>& formats);

    // The devices -D may name, as the platform lists them: the sound cards' own devices
    // (name "hw:CARD,DEVICE", description "card 0: PCH [HDA Intel PCH], device 0: ...") and
    // every name its configuration defines.
    struct Listed {
        std::string name;
        std::string description;
        bool output = false;
        bool input = false;
    };
    static std::vector<Listed> cardDevices();
    static std::vector<Listed> namedDevices();
    // Which endpoint serves the default devices: "the sound server NAME VERSION, sink S, source
    // S", or ALSA's default PCM when no server answers. With serverDevices, also the server's
    // sinks (output) and sources (input), which PULSE_SINK and PULSE_SOURCE choose from.
    static std::string defaultServedBy(std::vector<Listed>* serverDevices);

  private:
    std::unique_ptr<DeviceSetup> setup_;
};
