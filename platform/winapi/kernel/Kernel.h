// The stand-in's kernel. Each event and thread object has its own lock, which guards its state
// and its queue of blocked waits; no lock is shared by every object on the way of a SetEvent or
// a wait. A waker releases a waiter by claiming it (one compare-and-swap on the waiter's
// result, so a wait on several objects is released by one of them only) and wakes it after
// releasing the object's lock, so the woken thread neither waits for that lock nor wakes for
// another handle's notification. The clock is one atomic word. Only creating and closing
// handles, Sleep, and the manual clock's and the observers' walks over every object take
// locks of their own.
// Internal to platform/; the library sees only the Win32 functions in <windows.h>.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "kernel/KernelObject.h"
#include "kernel/ObjectTable.h"

namespace platform {
namespace kernel {

// The clock in force, one word: whether it is the manual clock, the generation (counting
// switches between clocks) and the manual clock's milliseconds.
struct ClockWord {
    static constexpr std::uint64_t kManual = std::uint64_t{1} << 63;
    static constexpr int kGenerationShift = 48;
    static constexpr std::uint64_t kGenerationMask = 0x7FFF;
    static constexpr std::uint64_t kValueMask = (std::uint64_t{1} << 48) - 1;

    static std::uint64_t pack(bool manual, std::uint64_t generation, std::uint64_t value) {
        return (manual ? kManual : 0) | ((generation & kGenerationMask) << kGenerationShift) |
               (value & kValueMask);
    }
    static bool manual(std::uint64_t word) { return (word & kManual) != 0; }
    static std::uint64_t generation(std::uint64_t word) {
        return (word >> kGenerationShift) & kGenerationMask;
    }
    static std::uint64_t value(std::uint64_t word) { return word & kValueMask; }
};

// The clock as one reader saw it: consistent with itself.
struct ClockRead {
    std::uint64_t word = 0;
    std::uint64_t generation = 0;
    std::uint64_t now = 0;          // milliseconds on the clock in force
    std::uint64_t switchStart = 0;  // where this generation's clock stood at the switch
};

// One thread blocked in a wait, linked into the queue of each object it waits on (or into the
// sleepers, waiting on none) while it sleeps. Lives on the waiting thread's stack.
struct Waiter {
    static constexpr DWORD kPending = 0xFFFFFFFEu;

    KernelObject* const* objects = nullptr;  // set before linking, then read-only
    DWORD count = 0;
    bool waitAll = false;
    bool timed = false;
    DWORD milliseconds = 0;
    // Where the time-out started: the clock generation and its milliseconds (ClockWord's
    // layout). The waiting thread writes it; observers read it.
    std::atomic<std::uint64_t> timing{0};
    // kPending until a waker claims the wait (WAIT_OBJECT_0 + index) or it times out
    // (WAIT_TIMEOUT): whoever changes it first decides.
    std::atomic<DWORD> result{kPending};
    WaitLink links[MAXIMUM_WAIT_OBJECTS];
    Waiter* nextSleeper = nullptr;  // under the kernel's sleepers lock
    Waiter* prevSleeper = nullptr;

    // The waiting thread sleeps on parked until a waker sets woken; both under parkLock.
    std::mutex parkLock;
    std::condition_variable parked;
    bool woken = false;
    // Wakers that claimed this waiter under an object's lock and wake it after releasing it.
    // The waiter leaves wait() only once this is 0, so a waker never touches a Waiter that is
    // gone.
    std::atomic<int> pins{0};

    // Any thread. Safe while the waiter cannot leave wait(): under the lock of an object it is
    // linked to, or pinned.
    void wake();
    // The deadline on the clock as read, on which the time-out (re)starts whole after a switch.
    std::uint64_t deadline(const ClockRead& clock) const;
};

// Waiters claimed under an object's lock, woken once it is released. Wakes any beyond its room
// under the lock, which is as safe, only slower.
class Wakeups {
  public:
    Wakeups() = default;
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;
    // Claims the waits queued on object, oldest first: one for an auto-reset event, which
    // then stays clear, all of them otherwise. Caller holds object->lock.
    void claim(KernelObject* object);
    // Caller has released the object's lock.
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
    // Created on first use and never destroyed while in use, so threads still running at exit
    // find it.
    static Kernel& instance();

    ObjectTable objects;

    // Threads made by CreateThread whose start routine has not returned, handle closed or not.
    std::atomic<int> runningThreads{0};
    std::atomic<std::uint64_t> waitCalls{0};

    // Asked before each CreateEventA (CreateThread), true makes it fail. Null unless the
    // controls install a fault (failEventCreations, failThreadCreations); set there, read by
    // creators.
    using Refusal = bool (*)();
    std::atomic<Refusal> refuseEventCreation{nullptr};
    std::atomic<Refusal> refuseThreadCreation{nullptr};

    static std::uint64_t realNow();
    ClockRead readClock() const;

    // The object behind handle, with its lock held and a handle open on it, or null.
    KernelObject* lockOpen(HANDLE handle, std::unique_lock<std::mutex>* guard) const;
    // Drops one reference; true when it was the last, so the caller gives the slot back
    // (ObjectTable::free) once it has released the object's lock. Caller holds object->lock.
    static bool unrefLocked(KernelObject* object);

    // The clock's writers (KernelClock.cpp): switch to or from the manual clock (every running
    // time-out starts again on the new clock, whole), move it forward. Both wake every waiter.
    void switchClock(bool manual, std::uint64_t start);
    void advanceClock(std::uint64_t milliseconds);

    // For the observers: calls visit(waiter, object) for every blocked wait in each object's
    // queue (a wait on several objects once per object) and visit(waiter, nullptr) for each
    // sleeper. Takes each object's lock in turn; visit runs under it.
    template <typename Visit>
    void forEachWaiter(Visit visit);
    bool idle();  // no handle open, no wait, no thread of ours running

    // The one wait behind WaitForSingleObject, MsgWaitForMultipleObjects and Sleep.
    DWORD wait(const HANDLE* handles, DWORD count, bool waitAll, DWORD milliseconds);

  private:
    Kernel() = default;
    void wakeEveryWaiter();
    // Links the wait into each object's queue, or claims it for the first signalled one.
    void link(Waiter* waiter);
    void unlink(Waiter* waiter);

    // Guards the clock's writers, one at a time; readers read clock_ alone.
    std::mutex clockWriters_;
    // The clock in force (ClockWord), and the generation with where its clock stood at the
    // switch (also ClockWord's layout, without the manual bit). Written in that order: a reader
    // whose two generations differ reads again.
    std::atomic<std::uint64_t> clock_{0};
    std::atomic<std::uint64_t> switchStart_{0};

    // Waits on no object (Sleep), which the clock alone ends.
    std::mutex sleepersLock_;
    Waiter* sleepers_ = nullptr;
};

template <typename Visit>
void Kernel::forEachWaiter(Visit visit) {
    objects.forEach([&](KernelObject* object) {
        std::lock_guard<std::mutex> guard(object->lock);
        for (WaitLink* link = object->head; link != nullptr; link = link->next) {
            visit(link->waiter, object);
        }
    });
    std::lock_guard<std::mutex> guard(sleepersLock_);
    for (Waiter* w = sleepers_; w != nullptr; w = w->nextSleeper) {
        visit(w, static_cast<KernelObject*>(nullptr));
    }
}

}  // namespace kernel
}  // namespace platform
