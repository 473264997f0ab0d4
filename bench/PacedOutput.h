// An output endpoint for the scaling figures: each stream plays its blocks in real time at the
// format's byte rate and keeps nothing, so what many handles cost is the library's and the
// stand-in's alone. The virtual card's own output records every byte and shares one wake-up
// among all its streams, which would be its cost, not ours.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "endpoints/OutputEndpoint.h"

namespace qzvbench {

class PacedOutput : public platform::OutputEndpoint {
  public:
    platform::EndpointResult open(const platform::PcmFormat& format,
                                  std::unique_ptr<platform::OutputStream>* stream) override;
};

}  // namespace qzvbench
