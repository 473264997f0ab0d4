// The stand-in's kernel: one lock guards every event, thread object, waiter and the clock, so
// a wait that spans several objects, the clock and the open-handle table stay consistent.
// Internal to platform/; the library sees only the Win32 functions in <windows.h>.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace platform {
namespace kernel {

enum class ObjectKind { Event, Thread };

// An event or a thread. Kept alive by its handle, by every wait in progress on it and, for a
// thread, by the running thread itself.
struct KernelObject {
    ObjectKind kind = ObjectKind::Event;
    bool manualReset = false;
    bool signalled = false;  // event: set; thread: ended
    int refs = 1;
    // Thread: the running thread, set by CreateThread; CloseHandle joins it once it has ended,
    // so no thread of ours is still leaving our code when a host unloads it, and detaches it
    // otherwise. All under the kernel lock.
    std::thread worker;
};

// One thread blocked in a wait, linked into the kernel's list while it sleeps.
struct Waiter {
    KernelObject* const* objects = nullptr;
    DWORD count = 0;
    bool timed = false;
    DWORD milliseconds = 0;
    std::uint64_t start = 0;     // on the clock in force, valid when timed
    std::uint64_t deadline = 0;  // start + milliseconds
    Waiter* next = nullptr;
    Waiter* prev = nullptr;
};

class Kernel {
  public:
    // Created on first use and never destroyed, so threads still running at exit find it.
    static Kernel& instance();

    // Guards every field below and every KernelObject and Waiter; taken by any thread that
    // calls a kernel function, the clock source or the kernel's observers.
    std::mutex lock;
    // Every change a waiter may care about: an event set, a thread ended, the clock moved.
    std::condition_variable changed;
    // Waiters blocking or waking, for the manual clock's observers.
    std::condition_variable waitersChanged;

    // Open handles; a handle is the address of its object.
    std::unordered_set<KernelObject*> handles;
    Waiter* waiters = nullptr;

    bool manualClock = false;  // see KernelClock.h
    std::uint64_t manualNow = 0;

    // Threads made by CreateThread whose start routine has not returned, handle closed or not.
    int runningThreads = 0;
    std::uint64_t waitCalls = 0;

    // The one field outside lock: asked before each CreateEventA, true makes it fail. Null
    // unless the controls install a fault (failEventCreations); set there, read by creators.
    using Refusal = bool (*)();
    std::atomic<Refusal> refuseEventCreation{nullptr};

    // Milliseconds on the clock in force. Caller holds lock.
    std::uint64_t nowLocked() const;
    static std::uint64_t realNow();

    // Caller holds lock.
    KernelObject* lookup(HANDLE handle) const;
    void unref(KernelObject* object);
    // Waiters whose wait has a deadline still ahead (timed) or none at all (untimed).
    void countWaiters(std::size_t* timed, std::size_t* untimed) const;
    bool awaitedBySomeone(const KernelObject* object) const;
    // Puts the manual clock in or out of force. Every running time-out starts again on the new
    // clock, whole. Caller holds lock.
    void switchClock(bool manual, std::uint64_t now);

    // The one wait behind WaitForSingleObject, MsgWaitForMultipleObjects and Sleep.
    DWORD wait(const HANDLE* handles, DWORD count, bool waitAll, DWORD milliseconds);

  private:
    Kernel() = default;
    DWORD trySatisfy(KernelObject* const* objects, DWORD count, bool waitAll);
    void link(Waiter* waiter);
    void unlink(Waiter* waiter);
};

}  // namespace kernel
}  // namespace platform
