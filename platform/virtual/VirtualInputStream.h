// One stream opened on a VirtualInput; owned by the capture buffer it feeds.
#pragma once

#include <memory>

#include "virtual/VirtualInput.h"

namespace platform {

class VirtualInputStream final : public InputStream {
  public:
    VirtualInputStream(std::shared_ptr<VirtualInput> device, VirtualInput::Stream* stream);
    ~VirtualInputStream() override;

    EndpointResult start() override;
    void stop() override;

  private:
    const std::shared_ptr<VirtualInput> device_;
    VirtualInput::Stream* const stream_;
};

}  // namespace platform
