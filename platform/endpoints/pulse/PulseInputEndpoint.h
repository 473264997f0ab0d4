// DirectSound capture's device where a PulseAudio-protocol server answers: a stream on its
// default source (PULSE_SOURCE and the client's own configuration choose it), over the
// process's one connection.
#pragma once

#include <chrono>
#include <memory>

#include "endpoints/InputEndpoint.h"
#include "pulse/PulseContext.h"

namespace platform {

class PulseInputEndpoint : public InputEndpoint {
  public:
    // Capture consumers read in chunks of an eighth of a second, at most this many bytes,
    // whole frames; the server sends one chunk at a time.
    static constexpr std::uint32_t kChunkBytesMax = 1600;
    // How long a probe or an open waits for the server to connect and take the stream.
    static constexpr std::chrono::milliseconds kAnswerDeadline{4000};

    EndpointResult probe() override;
    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream) override;
    // probe() and open(), also saying whether a server answered at all (noServer: none
    // listens).
    EndpointResult probe(PulseContext::Result* why);
    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream, PulseContext::Result* why);

    // The fragment a format gets: one chunk's whole frames, at least one frame.
    static std::uint32_t fragmentBytesFor(const PcmFormat& format);
};

}  // namespace platform
