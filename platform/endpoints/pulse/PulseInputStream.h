// A DirectSound capture stream on a PulseAudio-protocol server: the server sends a fragment
// of one capture chunk at a time and the stream's read callback pushes it into the looping
// capture buffer on the mainloop thread, with no thread of its own. When the server is lost
// nothing more is pushed, so the capture cursor stands still and the consumer's watchdog
// reopens.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "endpoints/InputEndpoint.h"
#include "pulse/PulseContext.h"
#include "pulse/PulseStream.h"

namespace platform {

class PulseInputStream : public InputStream {
  public:
    // The server's buffer holds this many fragments before it drops the oldest, as ALSA's
    // buffer holds periods: room for a late capture buffer, not latency.
    static constexpr std::uint32_t kFragmentsHeld = 16;

    // Opens a stream, stopped, on context's default source, fragments of fragmentBytes,
    // waiting for the server until deadline.
    static EndpointResult open(std::shared_ptr<PulseContext> context, const PcmFormat& format,
                               std::uint32_t fragmentBytes, CaptureTarget* target,
                               std::chrono::steady_clock::time_point deadline,
                               std::unique_ptr<InputStream>* stream);
    ~PulseInputStream() override;

    EndpointResult start() override;
    void stop() override;

  private:
    PulseInputStream(std::shared_ptr<PulseContext> context, CaptureTarget* target);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    // Sends the server a cork or an uncork, and with the cork a flush, without waiting.
    void cork(bool corked);

    const std::shared_ptr<PulseContext> context_;
    CaptureTarget* const target_;
    // Whether pushes go to the target: written by start() and stop() under the mainloop's lock,
    // read by the read callback, which runs under it; so once stop() has it, nothing is pushed.
    bool running_ = false;
    // Last, so it is closed first: its read callback touches the members above.
    PulseStream stream_;
};

}  // namespace platform
