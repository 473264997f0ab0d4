// waveOut's device where a PulseAudio-protocol server answers: a stream on its default sink
// (PULSE_SINK and the client's own configuration choose it, as for every client), over the
// process's one connection.
#pragma once

#include <chrono>
#include <memory>

#include "endpoints/OutputEndpoint.h"
#include "pulse/PulseContext.h"

namespace platform {

class PulseOutputEndpoint : public OutputEndpoint {
  public:
    // How long an open waits for the server to connect and take the stream.
    static constexpr std::chrono::milliseconds kAnswerDeadline{4000};

    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override;
    // open(), also saying whether a server answered at all (noServer: none listens).
    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream,
                        PulseContext::Result* why);
};

}  // namespace platform
