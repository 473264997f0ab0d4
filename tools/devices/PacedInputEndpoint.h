// Wraps an input endpoint whose device may keep no time of its own, as ALSA's null device,
// which captures as fast as it is read. Such a stream would hand the capture buffer more than
// it holds in an instant, which no capture device does, and the library would see nothing
// of it; its audio is handed on at the format's rate instead. A device that keeps time is
// never held up.
#pragma once

#include <memory>

#include "endpoints/InputEndpoint.h"

class PacedInputEndpoint : public platform::InputEndpoint {
  public:
    explicit PacedInputEndpoint(std::shared_ptr<platform::InputEndpoint> inner)
        : inner_(std::move(inner)) {}

    platform::EndpointResult probe() override { return inner_->probe(); }

    platform::EndpointResult open(const platform::PcmFormat& format,
                                  platform::CaptureTarget* target,
                                  std::unique_ptr<platform::InputStream>* stream) override;

  private:
    std::shared_ptr<platform::InputEndpoint> inner_;
};
