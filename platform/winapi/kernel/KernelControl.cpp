/*
 * Counts open handles and completed entries into waits, and arms creation faults: a count is
 * stored, then a hook is installed that takes one from it per creation asked about.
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
        // The walk also meets free slots and closed objects that a wait or running thread still
        // references.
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

// CreateEventA and CreateThread calls still to fail: set by failEventCreations and
// failThreadCreations, taken by any creating thread.
std::atomic<int> gEventCreationsToFail{0};
std::atomic<int> gThreadCreationsToFail{0};

bool takeFailure(std::atomic<int>& toFail) {
    int left = toFail.load();
    // A failed exchange reloads left, so racing creators never take the same failure. Success
    // keeps the old value: from 1, the count becomes 0 and this call still returns true.
    while (left > 0 && !toFail.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

bool takeEventCreationFailure() {
    return takeFailure(gEventCreationsToFail);
}

bool takeThreadCreationFailure() {
    return takeFailure(gThreadCreationsToFail);
}

}  // namespace

void failEventCreations(int count) {
    gEventCreationsToFail.store(count);
    Kernel::instance().refuseEventCreation.store(&takeEventCreationFailure,
                                                 std::memory_order_release);
}

void failThreadCreations(int count) {
    // Stored before the hook's release store, so CreateThread's acquire load sees this count.
    gThreadCreationsToFail.store(count);
    Kernel::instance().refuseThreadCreation.store(&takeThreadCreationFailure,
                                                  std::memory_order_release);
}

std::uint64_t waitCalls() {
    return Kernel::instance().waitCalls.load();
}

}  // namespace kernel
}  // namespace platform
