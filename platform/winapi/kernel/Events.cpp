// CreateEventA, SetEvent, ResetEvent.
#include <windows.h>

#include "kernel/Kernel.h"

using platform::kernel::Kernel;
using platform::kernel::KernelObject;
using platform::kernel::ObjectKind;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
    (void)attributes;
    if (name != nullptr) {
        return nullptr;  // named events are not part of the subset
    }
    Kernel& k = Kernel::instance();
    const Kernel::Refusal refuse = k.refuseEventCreation.load(std::memory_order_acquire);
    // Tested and called through one loaded copy, so a concurrent change of the hook cannot slip
    // between.
    if (refuse != nullptr && refuse()) {
        return nullptr;
    }
    KernelObject* event = k.objects.allocate();
    if (event == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(event->lock);
    event->kind = ObjectKind::Event;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    // The open handle's own reference; each wait adds another, so closing mid-wait does not free
    // the object.
    event->refs = 1;
    event->open = true;
    return event;
}

BOOL WINAPI SetEvent(HANDLE handle) {
    platform::kernel::Wakeups wakeups;
    {
        std::unique_lock<std::mutex> guard;
        KernelObject* event = Kernel::instance().lockOpen(handle, &guard);
        if (event == nullptr || event->kind != ObjectKind::Event) {
            return FALSE;
        }
        // Set before claim, which clears it again if an auto-reset event releases a waiter; with
        // none to release, it stays set for the next wait.
        event->signalled = true;
        wakeups.claim(event);  // only this event's own waiters
    }
    // Done after the event's lock is dropped, because a woken waiter takes that lock to unlink
    // itself; claim's pins keep the waiters alive until then.
    wakeups.wakeAll();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
    std::unique_lock<std::mutex> guard;
    KernelObject* event = Kernel::instance().lockOpen(handle, &guard);
    if (event == nullptr || event->kind != ObjectKind::Event) {
        return FALSE;
    }
    // Waiters already claimed still return: their release is held in their own result.
    event->signalled = false;
    return TRUE;
}
