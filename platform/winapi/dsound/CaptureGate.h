// Stands between a capture buffer and its endpoint's stream: the stream pushes through the
// gate, and the buffer closes it before it goes, so a stream left to stop on its worker (a
// device that does not answer) never pushes into a buffer that is gone.
#pragma once

#include <atomic>
#include <cstdint>

#include "endpoints/InputEndpoint.h"

namespace platform {
namespace dsound {

class CaptureGate final : public CaptureTarget {
  public:
    explicit CaptureGate(CaptureTarget* target) : target_(target) {}

    // The stream's thread (or a test's).
    void push(const std::uint8_t* data, std::uint32_t bytes) override;
    bool readerIdle() const override;

    // Forwards nothing from now on; returns once a push or readerIdle in progress has ended.
    // The target's owner, once.
    void close();

  private:
    // Sequentially consistent: close() stores the target and then reads the count, a caller
    // counts itself in and then reads the target, so one of them sees the other.
    std::atomic<CaptureTarget*> target_;
    mutable std::atomic<int> inside_{0};
};

}  // namespace dsound
}  // namespace platform
