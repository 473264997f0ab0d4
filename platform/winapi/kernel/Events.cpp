// CreateEventA, SetEvent, ResetEvent.
#include <windows.h>

#include <new>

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
    if (refuse != nullptr && refuse()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(k.lock);
    auto* event = new (std::nothrow) KernelObject();
    if (event == nullptr) {
        return nullptr;
    }
    event->kind = ObjectKind::Event;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    try {
        k.handles.insert(event);
    } catch (...) {
        delete event;
        return nullptr;
    }
    return event;
}

namespace {

BOOL setSignalled(HANDLE handle, bool signalled) {
    Kernel& k = Kernel::instance();
    platform::kernel::Wakeups wakeups;
    {
        std::lock_guard<std::mutex> guard(k.lock);
        KernelObject* event = k.lookup(handle);
        if (event == nullptr || event->kind != ObjectKind::Event) {
            return FALSE;
        }
        event->signalled = signalled;
        if (signalled) {
            wakeups.take(event);  // only this event's own waiters
        }
    }
    wakeups.wakeAll();
    return TRUE;
}

}  // namespace

BOOL WINAPI SetEvent(HANDLE event) {
    return setSignalled(event, true);
}

BOOL WINAPI ResetEvent(HANDLE event) {
    return setSignalled(event, false);
}
