// The stand-in's kernel: one lock guards every event, thread object, waiter and the clock, so
// a wait that spans several objects, the clock and the open-handle table stay consistent.
// Each object keeps its own queue of blocked waits, and each wait sleeps on its own condition:
// setting an event wakes only the threads waiting on that event, after the lock is released,
// so a woken thread neither waits for the lock nor wakes for another handle's notification.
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

struct Waiter;

// One blocked wait's place in the queue of one of the objects it waits on.
struct WaitLink {
    Waiter* waiter = nullptr;
    WaitLink* next = nullptr;
    WaitLink* prev = nullptr;
};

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
    // Thread: the module reference it let go with FreeLibraryAndExitThread, released once the
    // thread has been joined (CloseHandle), never by the thread itself. Under the kernel lock.
    HMODULE heldModule = nullptr;
    // The waits blocked on this object, under the kernel lock.
    WaitLink* waits = nullptr;
};

// One thread blocked in a wait, linked into the kernel's list and into the queue of each object
// it waits on while it sleeps. Lives on the waiting thread's stack.
struct Waiter {
    // Under the kernel lock.
    KernelObject* const* objects = nullptr;
    DWORD count = 0;
    bool timed = false;
    DWORD milliseconds = 0;
    std::uint64_t start = 0;     // on the clock in force, valid when timed
    std::uint64_t deadline = 0;  // start + milliseconds
    Waiter* next = nullptr;
    Waiter* prev = nullptr;
    WaitLink links[MAXIMUM_WAIT_OBJECTS];

    // The waiting thread sleeps on parked until a waker sets woken; both under parkLock.
    std::mutex parkLock;
    std::condition_variable parked;
    bool woken = false;
    // Wakers that took this waiter under the kernel lock and wake it after releasing it. The
    // waiter leaves wait() only once this is 0, so a waker never touches a Waiter that is gone.
    std::atomic<int> pins{0};

    // Any thread. Safe while the waiter cannot leave wait(): under the kernel lock, or pinned.
    void wake();
};

// Wakers of the waits queued on one object, taken under the kernel lock and woken once it is
// released. Wakes any beyond its room under the lock, which is as safe, only slower.
class Wakeups {
  public:
    Wakeups() = default;
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;
    // Caller holds the kernel lock.
    void take(const KernelObject* object);
    // Caller has released the kernel lock.
    void wakeAll();

  private:
    static constexpr int kRoom = 8;
    Waiter* waiters_[kRoom] = {};
    int count_ = 0;
};

// Thrown by FreeLibraryAndExitThread out of a thread's start routine, to the code CreateThread
// wrapped round it: the thread ends there, handing module to its object.
struct ThreadExit {
    HMODULE module;
};

class Kernel {
  public:
    // Created on first use and never destroyed, so threads still running at exit find it.
    static Kernel& instance();

    // Guards every field below and every KernelObject and Waiter; taken by any thread that
    // calls a kernel function, the clock source or the kernel's observers.
    std::mutex lock;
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
    // Wakes every waiter, so each looks at the clock again. Caller holds lock.
    void wakeEveryWaiter();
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
