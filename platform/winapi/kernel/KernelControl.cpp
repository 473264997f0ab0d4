/*
 * Counts open handles by walking the object table, reads the kernel's wait counter, and arms a
 * countdown of event creations to fail.
 */
#include "winapi/KernelControl.h"

#include <atomic>

#include "kernel/Kernel.h"

namespace platform {
namespace kernel {

HandleCounts openHandles() {
    HandleCounts counts;
    Kernel::instance().objects.forEach([&counts](KernelObject* object) {
        std::lock_guard<std::mutex> guard(object->lock);
        if (!object->open) {
            return;
        }
        if (object->kind == ObjectKind::Event) {
            ++counts.events;
        } else {
            ++counts.threads;
        }
    });
    return counts;
}

namespace {

// CreateEventA calls still to fail: set by failEventCreations, taken by any creating thread.
std::atomic<int> gEventCreationsToFail{0};

bool takeEventCreationFailure() {
    int left = gEventCreationsToFail.load();
    // A failed exchange reloads left, so no two threads take the same failure: with 1 left, one
    // caller gets true and the other sees 0 and gets false, never going below zero.
    while (left > 0 && !gEventCreationsToFail.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

}  // namespace

void failEventCreations(int count) {
    // Stored before the hook is published, so a creator that sees the hook also sees this count.
    gEventCreationsToFail.store(count);
    Kernel::instance().refuseEventCreation.store(&takeEventCreationFailure,
                                                 std::memory_order_release);
}

std::uint64_t waitCalls() {
    return Kernel::instance().waitCalls.load();
}

}  // namespace kernel
}  // namespace platform
