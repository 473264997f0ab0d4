// The platform's own output: a PulseAudio-protocol server's default sink whenever a server
// answers, ALSA's "default" PCM otherwise (no server, or libpulse not installed). Asked afresh
// at each open, so a server that comes later serves the next stream. A server that is there
// but does not answer in time (stopped) is not passed over for ALSA, whose way to the same
// server would wait on it without a bound.
#pragma once

#include <memory>

#include "endpoints/OutputEndpoint.h"

namespace platform {

class DefaultOutputEndpoint : public OutputEndpoint {
  public:
    DefaultOutputEndpoint();
    ~DefaultOutputEndpoint() override;

    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override;

    // Which would serve an open now: "server" or "alsa", or "none" when built with neither.
    // Connects to the server to find out, and lets go again.
    static const char* servedBy();

  private:
    std::shared_ptr<OutputEndpoint> server_;  // null where built without libpulse's headers
    std::shared_ptr<OutputEndpoint> alsa_;    // null where built without ALSA
};

}  // namespace platform
