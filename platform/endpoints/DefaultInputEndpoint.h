// The platform's own capture device, chosen as DefaultOutputEndpoint chooses: a
// PulseAudio-protocol server's default source whenever a server answers, ALSA's "default" PCM
// otherwise; asked afresh at each probe and open.
#pragma once

#include <memory>

#include "endpoints/InputEndpoint.h"

namespace platform {

class DefaultInputEndpoint : public InputEndpoint {
  public:
    DefaultInputEndpoint();
    ~DefaultInputEndpoint() override;

    EndpointResult probe() override;
    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream) override;

  private:
    std::shared_ptr<InputEndpoint> server_;  // null where built without libpulse's headers
    std::shared_ptr<InputEndpoint> alsa_;    // null where built without ALSA
};

}  // namespace platform
