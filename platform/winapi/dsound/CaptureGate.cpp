/*
 * Each push counts itself in before it reads the target, which lets close() clear the target and
 * then wait for the count to reach 0; close() called from inside a push would wait for itself.
 */
#include "dsound/CaptureGate.h"

#include <thread>

namespace platform {
namespace dsound {

void CaptureGate::push(const std::uint8_t* data, std::uint32_t bytes) {
    inside_.fetch_add(1);
    if (CaptureTarget* target = target_.load()) {
        target->push(data, bytes);
    }
    inside_.fetch_sub(1);
}

void CaptureGate::close() {
    target_.store(nullptr);
    while (inside_.load() != 0) {
        std::this_thread::yield();
    }
}

}  // namespace dsound
}  // namespace platform
