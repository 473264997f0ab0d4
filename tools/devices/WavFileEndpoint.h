// A sound file as a device (-D wav:PATH): its output streams write what they play into a
// WAV at PATH, paced in real time or as fast as they are fed; its input streams capture from
// the file at PATH in real time, then silence. Lives with the tool, so neither the library
// nor the platform links the file library.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "endpoints/InputEndpoint.h"
#include "endpoints/OutputEndpoint.h"

class WavFileEndpoint : public platform::OutputEndpoint, public platform::InputEndpoint {
  public:
    // Real-time output streams return from write() this long before the block's end, as a
    // device's buffer would, so blocks follow one another without a gap.
    static constexpr std::uint32_t kLeadMs = 10;

    WavFileEndpoint(std::string path, bool fast);

    // Output: creates (or replaces) the WAV for format; every open starts a new file.
    platform::EndpointResult open(const platform::PcmFormat& format,
                                  std::unique_ptr<platform::OutputStream>* stream) override;

    // Input: the file must be readable; a stream opens only for its rate and channel count,
    // at any depth.
    platform::EndpointResult probe() override;
    platform::EndpointResult open(const platform::PcmFormat& format,
                                  platform::CaptureTarget* target,
                                  std::unique_ptr<platform::InputStream>* stream) override;

    const std::string& path() const { return path_; }

    // Why the file could not be opened or written, in the system's words ("/tmp/out.wav: No
    // space left on device; the file holds only the 2.000 s written before"); empty while
    // it could. Any thread.
    std::string problem() const;

    // Once an input stream has read the file to its end: why it ended before its header
    // said ("PATH: truncated: ..."), or empty. Any thread.
    std::string shortfall() const;
    // With a shortfall: the frames the file held, all of which the stream delivered.
    std::uint64_t framesThere() const;

    // What the failing stream or open tells the owner. Threads: the completion thread or the
    // opening worker write it once, the tool's main thread reads it.
    struct Problem {
        std::mutex lock;
        std::string message;       // guarded by lock
        std::uint64_t frames = 0;  // guarded by lock: the frames there were, for a shortfall
        void set(const std::string& why, std::uint64_t count = 0);
    };

  private:
    const std::string path_;
    const bool fast_;
    const std::shared_ptr<Problem> problem_ = std::make_shared<Problem>();
    const std::shared_ptr<Problem> shortfall_ = std::make_shared<Problem>();
};
