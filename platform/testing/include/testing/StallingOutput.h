// An output endpoint whose slow calls hang while its switch is held: open(), and its streams'
// resume() and closing. abort() and the data path never do (an endpoint promises that).
#pragma once

#include <memory>

#include "testing/StallSwitch.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

class StallingOutput : public OutputEndpoint {
  public:
    StallingOutput(std::shared_ptr<OutputEndpoint> inner, std::shared_ptr<StallSwitch> stall);

    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override;

  private:
    const std::shared_ptr<OutputEndpoint> inner_;
    const std::shared_ptr<StallSwitch> stall_;
};

}  // namespace platform
