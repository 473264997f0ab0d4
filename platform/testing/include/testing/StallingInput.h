// An input endpoint whose calls hang while its switch is held: probe(), open(), and its
// streams' start(), stop() and closing.
#pragma once

#include <memory>

#include "testing/StallSwitch.h"
#include "endpoints/InputEndpoint.h"

namespace platform {

class StallingInput : public InputEndpoint {
  public:
    StallingInput(std::shared_ptr<InputEndpoint> inner, std::shared_ptr<StallSwitch> stall);

    EndpointResult probe() override;
    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream) override;

  private:
    const std::shared_ptr<InputEndpoint> inner_;
    const std::shared_ptr<StallSwitch> stall_;
};

}  // namespace platform
