// A virtual loopback cable in real time: what a stream of its output endpoint plays reaches
// every started stream of its input endpoint after a fixed delay. Inputs hear silence while
// nothing plays. Lets a machine with no sound hardware play, capture and measure a round trip.
#pragma once

#include <cstdint>
#include <memory>

#include "endpoints/InputEndpoint.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

class VirtualCable {
  public:
    // An output block starts playing this long after write() is handed it, so that input
    // streams never read a stretch as silence that a block being written is about to fill.
    // A cable's delay is never shorter.
    static constexpr std::uint32_t kGuardMs = 2;

    // Ahead of the play position by at most this much, write() returns and takes the next
    // block, so consecutive blocks play without a gap.
    static constexpr std::uint32_t kLeadMs = 10;

    // delayMs: from the moment a byte plays to the moment inputs receive it; values below
    // kGuardMs mean kGuardMs.
    explicit VirtualCable(std::uint32_t delayMs = 0);
    ~VirtualCable();

    VirtualCable(const VirtualCable&) = delete;
    VirtualCable& operator=(const VirtualCable&) = delete;

    std::uint32_t delayMs() const;

    // Both ends take any PCM format, but the cable converts nothing: while any stream of
    // either end is open, a stream of another format is refused (BadFormat). One output
    // stream at a time (a second is Busy); any
    // number of input streams, each hearing the same. The endpoints may outlive the cable.
    std::shared_ptr<OutputEndpoint> output() const;
    std::shared_ptr<InputEndpoint> input() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<OutputEndpoint> output_;
    std::shared_ptr<InputEndpoint> input_;
};

}  // namespace platform
