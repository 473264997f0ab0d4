// CreateThread and GetCurrentThreadId. A kernel thread is a std::thread whose object is
// signalled when its start routine returns; closing its handle joins or detaches it.
#include <windows.h>

#include <atomic>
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
    bool last;
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        // A thread whose handle is already closed was detached: its module reference is kept
        // for good, since nobody joins it and it cannot let go of the code it is running.
        thread->heldModule = heldModule;
        thread->signalled = true;
        wakeups.claim(thread);
        last = Kernel::unrefLocked(thread);
    }
    wakeups.wakeAll();
    if (last) {
        k.objects.free(thread);
    }
    // Last: once no thread runs, the kernel may be released at unload or exit, and this one
    // is done with it.
    k.runningThreads.fetch_sub(1);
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
    Kernel& k = Kernel::instance();
    const Kernel::Refusal refuse = k.refuseThreadCreation.load(std::memory_order_acquire);
    if (refuse != nullptr && refuse()) {
        return nullptr;  // as Windows does out of memory or address space for a stack
    }
    KernelObject* thread = k.objects.allocate();
    if (thread == nullptr) {
        return nullptr;
    }
    const DWORD id = newThreadId();
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->kind = ObjectKind::Thread;
        thread->manualReset = true;
        thread->signalled = false;
        thread->refs = 2;  // the handle and the running thread
        thread->heldModule = nullptr;
        thread->open = true;
    }
    k.runningThreads.fetch_add(1);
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
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->worker = std::move(worker);
    } catch (...) {
        {
            std::lock_guard<std::mutex> guard(thread->lock);
            thread->open = false;
            thread->refs = 0;
        }
        k.runningThreads.fetch_sub(1);
        k.objects.free(thread);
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
