// What every handle object begins with: the virtual destructor the shared destroy entry
// deletes through, whatever the handle's kind, and the one question the entry asks of any
// handle before it deletes: whether it is being called from within the handle's own callback.
#pragma once

#include <windows.h>

#include <atomic>

class AudioHandle {
  public:
    virtual ~AudioHandle() {}

    // Whether the calling thread is inside this handle's callback. Any thread.
    bool insideOwnCallback() const {
        const DWORD thread = callbackThread_.load(std::memory_order_acquire);
        return thread != 0 && thread == GetCurrentThreadId();
    }

    // Asked by deinit and the destroy entry. From within the handle's own callback nothing may
    // wait for the worker the callback runs on: the handle is marked to stop once the callback
    // returns, and the answer is true (the caller then answers -1). Elsewhere false, doing
    // nothing.
    bool stopAfterOwnCallback() {
        if (!insideOwnCallback()) {
            return false;
        }
        stopAfterCallback_.store(true, std::memory_order_release);
        return true;
    }

  protected:
    // The thread inside the callback, 0 when none. Written by the delivering thread (a capture
    // handle's worker) around each call; read by any thread. A playback handle leaves it 0.
    std::atomic<DWORD> callbackThread_{0};
    // Raised from within the callback (stopAfterOwnCallback); taken by the delivering thread
    // when the callback has returned.
    std::atomic<bool> stopAfterCallback_{false};

    static_assert(std::atomic<DWORD>::is_always_lock_free, "thread id is a lock-free atomic");
};
