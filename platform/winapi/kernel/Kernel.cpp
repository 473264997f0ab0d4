#include "kernel/Kernel.h"

#include <atomic>

namespace platform {
namespace kernel {

namespace {

constexpr DWORD kNoneSatisfied = 0xFFFFFFFEu;

// The kernel once made, for the release at unload. Written once by the first instance() on
// any thread; read by releaseIdleKernel on the unloading or exiting thread.
std::atomic<Kernel*> gMadeKernel{nullptr};

// Runs after every static destructor of the library, when it is unloaded or the process
// ends. With no handle open, nobody waiting and no thread of ours running nothing can reach
// the kernel again, so a host
// that loads and unloads the library gets its memory back each time; otherwise a thread of
// ours may still be running (a host exiting with capture on) and the kernel stays for it.
__attribute__((destructor)) void releaseIdleKernel() {
    Kernel* kernel = gMadeKernel.exchange(nullptr, std::memory_order_acq_rel);
    if (kernel == nullptr) {
        return;
    }
    bool idle = false;
    {
        std::lock_guard<std::mutex> guard(kernel->lock);
        idle = kernel->handles.empty() && kernel->waiters == nullptr && kernel->runningThreads == 0;
    }
    if (idle) {
        delete kernel;
    }
}

}  // namespace

Kernel& Kernel::instance() {
    static Kernel* const kernel = [] {
        Kernel* made = new Kernel();
        gMadeKernel.store(made, std::memory_order_release);
        return made;
    }();
    return *kernel;
}

std::uint64_t Kernel::realNow() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t Kernel::nowLocked() const {
    return manualClock ? manualNow : realNow();
}

KernelObject* Kernel::lookup(HANDLE handle) const {
    auto* object = static_cast<KernelObject*>(handle);
    return handles.count(object) != 0 ? object : nullptr;
}

void Kernel::unref(KernelObject* object) {
    if (--object->refs == 0) {
        delete object;
    }
}

void Kernel::countWaiters(std::size_t* timed, std::size_t* untimed) const {
    const std::uint64_t now = nowLocked();
    *timed = 0;
    *untimed = 0;
    for (const Waiter* w = waiters; w != nullptr; w = w->next) {
        if (!w->timed) {
            ++*untimed;
        } else if (w->deadline > now) {
            ++*timed;
        }
    }
}

bool Kernel::awaitedBySomeone(const KernelObject* object) const {
    const std::uint64_t now = nowLocked();
    for (const Waiter* w = waiters; w != nullptr; w = w->next) {
        if (w->timed && w->deadline <= now) {
            continue;  // about to time out: not waiting any more
        }
        for (DWORD i = 0; i < w->count; ++i) {
            if (w->objects[i] == object) {
                return true;
            }
        }
    }
    return false;
}

void Waiter::wake() {
    {
        std::lock_guard<std::mutex> guard(parkLock);
        woken = true;
    }
    parked.notify_one();
}

void Wakeups::take(const KernelObject* object) {
    for (const WaitLink* link = object->waits; link != nullptr; link = link->next) {
        if (count_ < kRoom) {
            link->waiter->pins.fetch_add(1, std::memory_order_relaxed);
            waiters_[count_++] = link->waiter;
        } else {
            link->waiter->wake();
        }
    }
}

void Wakeups::wakeAll() {
    for (int i = 0; i < count_; ++i) {
        Waiter* waiter = waiters_[i];
        waiter->wake();
        waiter->pins.fetch_sub(1, std::memory_order_release);  // the waiter may leave now
    }
    count_ = 0;
}

void Kernel::wakeEveryWaiter() {
    for (Waiter* w = waiters; w != nullptr; w = w->next) {
        w->wake();
    }
}

void Kernel::switchClock(bool manual, std::uint64_t now) {
    manualClock = manual;
    manualNow = now;
    const std::uint64_t start = nowLocked();
    for (Waiter* w = waiters; w != nullptr; w = w->next) {
        w->start = start;
        w->deadline = start + w->milliseconds;
    }
    wakeEveryWaiter();
    waitersChanged.notify_all();
}

void Kernel::link(Waiter* waiter) {
    waiter->prev = nullptr;
    waiter->next = waiters;
    if (waiters != nullptr) {
        waiters->prev = waiter;
    }
    waiters = waiter;
    for (DWORD i = 0; i < waiter->count; ++i) {
        WaitLink& link = waiter->links[i];
        KernelObject* object = waiter->objects[i];
        link.waiter = waiter;
        link.prev = nullptr;
        link.next = object->waits;
        if (object->waits != nullptr) {
            object->waits->prev = &link;
        }
        object->waits = &link;
    }
    waitersChanged.notify_all();
}

void Kernel::unlink(Waiter* waiter) {
    if (waiter->prev != nullptr) {
        waiter->prev->next = waiter->next;
    } else {
        waiters = waiter->next;
    }
    if (waiter->next != nullptr) {
        waiter->next->prev = waiter->prev;
    }
    for (DWORD i = 0; i < waiter->count; ++i) {
        WaitLink& link = waiter->links[i];
        if (link.prev != nullptr) {
            link.prev->next = link.next;
        } else {
            waiter->objects[i]->waits = link.next;
        }
        if (link.next != nullptr) {
            link.next->prev = link.prev;
        }
    }
    waitersChanged.notify_all();
}

DWORD Kernel::trySatisfy(KernelObject* const* objects, DWORD count, bool waitAll) {
    if (waitAll) {
        // Waiting for all also waits for input of the wake mask, and no input ever reaches a
        // thread here: such a wait only times out, and takes no signal.
        return kNoneSatisfied;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->signalled) {
            if (objects[i]->kind == ObjectKind::Event && !objects[i]->manualReset) {
                objects[i]->signalled = false;  // an auto-reset event releases one waiter
            }
            return WAIT_OBJECT_0 + i;
        }
    }
    return kNoneSatisfied;
}

DWORD Kernel::wait(const HANDLE* list, DWORD count, bool waitAll, DWORD milliseconds) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && list == nullptr)) {
        return WAIT_FAILED;
    }
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
    std::unique_lock<std::mutex> guard(lock);
    ++waitCalls;
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = lookup(list[i]);
        if (objects[i] == nullptr) {
            return WAIT_FAILED;
        }
    }
    // Closing a handle mid-wait must not free the object under us.
    for (DWORD i = 0; i < count; ++i) {
        ++objects[i]->refs;
    }

    // Every blocked waiter is linked, and a clock switch rebases the linked ones, so the
    // time-out always runs on one clock.
    Waiter waiter;
    waiter.objects = objects;
    waiter.count = count;
    waiter.timed = milliseconds != INFINITE;
    waiter.milliseconds = milliseconds;
    waiter.start = nowLocked();
    waiter.deadline = waiter.start + milliseconds;
    DWORD result;
    for (;;) {
        result = trySatisfy(objects, count, waitAll);
        if (result != kNoneSatisfied) {
            break;
        }
        // Timing out only once the full span has passed on the same counter GetTickCount
        // reads means a caller always sees the tick count advance by at least the time-out.
        if (waiter.timed && nowLocked() >= waiter.deadline) {
            result = WAIT_TIMEOUT;
            break;
        }
        {
            std::lock_guard<std::mutex> park(waiter.parkLock);
            waiter.woken = false;
        }
        link(&waiter);
        // The manual clock wakes every waiter when it moves or goes: until then only a wake ends
        // the sleep. A wake that comes before the sleep begins is kept in woken.
        const bool untilWoken = !waiter.timed || manualClock;
        const auto deadline =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(waiter.deadline));
        guard.unlock();
        {
            std::unique_lock<std::mutex> park(waiter.parkLock);
            const auto woken = [&waiter] { return waiter.woken; };
            if (untilWoken) {
                waiter.parked.wait(park, woken);
            } else {
                waiter.parked.wait_until(park, deadline, woken);
            }
        }
        guard.lock();
        unlink(&waiter);
    }
    for (DWORD i = 0; i < count; ++i) {
        unref(objects[i]);
    }
    guard.unlock();
    // Unlinked: no waker takes this waiter any more; those that did are about to let go.
    while (waiter.pins.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
    return result;
}

}  // namespace kernel
}  // namespace platform
