// What a new output endpoint implements, in the smallest form that works: a device that takes
// every block at once and plays it nowhere. Copy this pair, rename it, and replace each body
// with your device's calls; the comments say what the stand-in expects of each. A new input
// endpoint follows InputEndpoint.h the same way (probe, open, and a stream's start and stop).
// Built into a test, so it keeps compiling and keeps working with the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "endpoints/OutputEndpoint.h"

namespace platform {

class SkeletonOutputEndpoint : public OutputEndpoint {
  public:
    // Called on the thread of waveOutOpen, so it may block while the device opens. Check the
    // format against what the device takes, open it, and hand over a stream: Ok, or BadFormat
    // (the library then retries with 16-bit samples), NoDevice, Busy. The format has already
    // been checked for consistency (block alignment, byte rate) by the stand-in.
    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override;

    // Bytes every stream of this endpoint has taken; a real endpoint needs nothing like it.
    std::uint64_t bytesTaken() const { return taken_.load(); }

  private:
    // Streams add to it on the completion thread; anyone reads it.
    std::atomic<std::uint64_t> taken_{0};
};

}  // namespace platform
