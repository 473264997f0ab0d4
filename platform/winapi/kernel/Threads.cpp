// CreateThread and GetCurrentThreadId. A kernel thread is a std::thread whose object is
// signalled when its start routine returns; closing its handle joins or detaches it.
#include <windows.h>

#include <atomic>
#include <new>
#include <thread>

#include "kernel/Kernel.h"

using platform::kernel::Kernel;
using platform::kernel::KernelObject;
using platform::kernel::ObjectKind;

namespace {

std::atomic<DWORD> gNextThreadId{1};
thread_local DWORD tCurrentThreadId = 0;

DWORD newThreadId() {
    return gNextThreadId.fetch_add(1, std::memory_order_relaxed);
}

void finishThread(KernelObject* thread, HMODULE heldModule) {
    Kernel& k = Kernel::instance();
    platform::kernel::Wakeups wakeups;
    {
        std::lock_guard<std::mutex> guard(k.lock);
        // A thread whose handle is already closed was detached: its module reference is kept
        // for good, since nobody joins it and it cannot let go of the code it is running.
        thread->heldModule = heldModule;
        thread->signalled = true;
        --k.runningThreads;
        wakeups.take(thread);
        k.unref(thread);
    }
    wakeups.wakeAll();
}

}  // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                           LPDWORD threadId) {
    (void)attributes;
    (void)stackSize;  // the default stack is always large enough here
    if (start == nullptr || creationFlags != 0) {
        return nullptr;
    }
    auto* thread = new (std::nothrow) KernelObject();
    if (thread == nullptr) {
        return nullptr;
    }
    thread->kind = ObjectKind::Thread;
    thread->refs = 2;  // the handle and the running thread
    const DWORD id = newThreadId();
    Kernel& k = Kernel::instance();
    {
        std::lock_guard<std::mutex> guard(k.lock);
        try {
            k.handles.insert(thread);
        } catch (...) {
            delete thread;
            return nullptr;
        }
        ++k.runningThreads;
    }
    try {
        std::thread worker([thread, start, parameter, id] {
            tCurrentThreadId = id;
            HMODULE heldModule = nullptr;
            try {
                start(parameter);
            } catch (const platform::kernel::ThreadExit& exit) {
                heldModule = exit.module;
            }
            finishThread(thread, heldModule);
        });
        std::lock_guard<std::mutex> guard(k.lock);
        thread->worker = std::move(worker);
    } catch (...) {
        std::lock_guard<std::mutex> guard(k.lock);
        k.handles.erase(thread);
        --k.runningThreads;
        delete thread;
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    return thread;
}

DWORD WINAPI GetCurrentThreadId(void) {
    if (tCurrentThreadId == 0) {
        tCurrentThreadId = newThreadId();  // a thread the kernel did not start
    }
    return tCurrentThreadId;
}
