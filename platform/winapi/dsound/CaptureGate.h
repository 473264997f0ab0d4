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

    // check(target), with close() held off until it returns; true once closed. For the
    // controls' reader barrier (winapi/CaptureReader.h), the only user: inline, so the shared
    // library never carries it.
    bool askTarget(bool (*check)(const CaptureTarget& target)) const {
        inside_.fetch_add(1);
        const CaptureTarget* target = target_.load();
        const bool answer = target == nullptr || check(*target);
        inside_.fetch_sub(1);
        return answer;
    }

    // Forwards nothing from now on; returns once a push or askTarget in progress has ended.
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
