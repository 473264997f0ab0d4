#include "kernel/Kernel.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace kernel {

namespace {

// The kernel once made, for the release at unload. Written once by the first instance() on
// any thread; read by releaseIdleKernel on the unloading or exiting thread.
std::atomic<Kernel*> gMadeKernel{nullptr};

// Runs after every static destructor of the library, when it is unloaded or the process
// ends. With no handle open, nobody waiting and no thread of ours running nothing can reach
// the kernel again, so a host that loads and unloads the library gets its memory back each
// time; otherwise a thread of ours may still be running (a host exiting with capture on) and
// the kernel stays for it.
__attribute__((destructor)) void releaseIdleKernel() {
    Kernel* kernel = gMadeKernel.exchange(nullptr, std::memory_order_acq_rel);
    if (kernel != nullptr && kernel->idle()) {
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

ClockRead Kernel::readClock() const {
    ClockRead read;
    for (;;) {
        read.word = clock_.load();
        const std::uint64_t start = switchStart_.load();
        read.generation = ClockWord::generation(read.word);
        if (ClockWord::generation(start) == read.generation) {
            read.switchStart = ClockWord::value(start);
            break;
        }
        std::this_thread::yield();  // a switch is under way
    }
    read.now = ClockWord::manual(read.word) ? ClockWord::value(read.word) : realNow();
    return read;
}

void Kernel::switchClock(bool manual, std::uint64_t start) {
    {
        std::lock_guard<std::mutex> guard(clockWriters_);
        const std::uint64_t generation = ClockWord::generation(clock_.load()) + 1;
        switchStart_.store(ClockWord::pack(false, generation, manual ? start : realNow()));
        clock_.store(ClockWord::pack(manual, generation, manual ? start : 0));
    }
    wakeEveryWaiter();
}

void Kernel::advanceClock(std::uint64_t milliseconds) {
    {
        std::lock_guard<std::mutex> guard(clockWriters_);
        const std::uint64_t word = clock_.load();
        clock_.store(ClockWord::pack(ClockWord::manual(word), ClockWord::generation(word),
                                     ClockWord::value(word) + milliseconds));
    }
    wakeEveryWaiter();
}

void Kernel::wakeEveryWaiter() {
    // Under the lock of the object (or the sleepers') each is linked to: it cannot leave.
    forEachWaiter([](Waiter* waiter, KernelObject*) { waiter->wake(); });
}

KernelObject* Kernel::lockOpen(HANDLE handle, std::unique_lock<std::mutex>* guard) const {
    KernelObject* object = objects.find(handle);
    if (object == nullptr) {
        return nullptr;
    }
    *guard = std::unique_lock<std::mutex>(object->lock);
    if (!object->open) {
        guard->unlock();
        return nullptr;
    }
    return object;
}

bool Kernel::unrefLocked(KernelObject* object) {
    return --object->refs == 0;
}

bool Kernel::idle() {
    if (runningThreads.load() != 0) {
        return false;
    }
    bool busy = false;
    objects.forEach([&busy](KernelObject* object) {
        std::lock_guard<std::mutex> guard(object->lock);
        busy = busy || object->refs != 0;
    });
    std::lock_guard<std::mutex> guard(sleepersLock_);
    return !busy && sleepers_ == nullptr;
}

void Waiter::wake() {
    {
        std::lock_guard<std::mutex> guard(parkLock);
        woken = true;
    }
    parked.notify_one();
}

std::uint64_t Waiter::deadline(const ClockRead& clock) const {
    const std::uint64_t started = timing.load();
    const std::uint64_t start = ClockWord::generation(started) == clock.generation
                                    ? ClockWord::value(started)
                                    : clock.switchStart;
    return start + milliseconds;
}

void Wakeups::claim(KernelObject* object) {
    const bool one = object->kind == ObjectKind::Event && !object->manualReset;
    for (WaitLink* link = object->head; link != nullptr; link = link->next) {
        Waiter* waiter = link->waiter;
        DWORD pending = Waiter::kPending;
        if (waiter->waitAll ||
            !waiter->result.compare_exchange_strong(pending, WAIT_OBJECT_0 + link->index)) {
            continue;  // waits for input too, or released already by another of its objects
        }
        if (count_ < kRoom) {
            waiter->pins.fetch_add(1);
            waiters_[count_++] = waiter;
        } else {
            waiter->wake();
        }
        if (one) {
            object->signalled = false;  // an auto-reset event releases one waiter
            return;
        }
    }
}

void Wakeups::wakeAll() {
    for (int i = 0; i < count_; ++i) {
        Waiter* waiter = waiters_[i];
        waiter->wake();
        waiter->pins.fetch_sub(1);  // the waiter may leave now
    }
    count_ = 0;
}

void Kernel::link(Waiter* waiter) {
    if (waiter->count == 0) {
        std::lock_guard<std::mutex> guard(sleepersLock_);
        waiter->prevSleeper = nullptr;
        waiter->nextSleeper = sleepers_;
        if (sleepers_ != nullptr) {
            sleepers_->prevSleeper = waiter;
        }
        sleepers_ = waiter;
        return;
    }
    for (DWORD i = 0; i < waiter->count; ++i) {
        KernelObject* object = waiter->objects[i];
        std::lock_guard<std::mutex> guard(object->lock);
        if (waiter->result.load() != Waiter::kPending) {
            return;  // released by one linked before: link no further
        }
        if (object->signalled && !waiter->waitAll) {
            DWORD pending = Waiter::kPending;
            if (waiter->result.compare_exchange_strong(pending, WAIT_OBJECT_0 + i) &&
                object->kind == ObjectKind::Event && !object->manualReset) {
                object->signalled = false;  // taken: an auto-reset event releases one waiter
            }
            return;
        }
        WaitLink& link = waiter->links[i];
        link.waiter = waiter;
        link.index = i;
        link.next = nullptr;
        link.prev = object->tail;
        if (object->tail != nullptr) {
            object->tail->next = &link;
        } else {
            object->head = &link;
        }
        object->tail = &link;
        link.linked = true;
    }
}

void Kernel::unlink(Waiter* waiter) {
    if (waiter->count == 0) {
        std::lock_guard<std::mutex> guard(sleepersLock_);
        if (waiter->prevSleeper != nullptr) {
            waiter->prevSleeper->nextSleeper = waiter->nextSleeper;
        } else {
            sleepers_ = waiter->nextSleeper;
        }
        if (waiter->nextSleeper != nullptr) {
            waiter->nextSleeper->prevSleeper = waiter->prevSleeper;
        }
        return;
    }
    for (DWORD i = 0; i < waiter->count; ++i) {
        WaitLink& link = waiter->links[i];
        if (!link.linked) {
            continue;
        }
        KernelObject* object = waiter->objects[i];
        std::lock_guard<std::mutex> guard(object->lock);
        if (link.prev != nullptr) {
            link.prev->next = link.next;
        } else {
            object->head = link.next;
        }
        if (link.next != nullptr) {
            link.next->prev = link.prev;
        } else {
            object->tail = link.prev;
        }
        link.linked = false;
    }
}

DWORD Kernel::wait(const HANDLE* list, DWORD count, bool waitAll, DWORD milliseconds) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && list == nullptr)) {
        return WAIT_FAILED;
    }
    waitCalls.fetch_add(1, std::memory_order_relaxed);
    // Closing a handle mid-wait must not free the object under us: each is referenced first.
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard;
        objects[i] = lockOpen(list[i], &guard);
        if (objects[i] == nullptr) {
            for (DWORD j = 0; j < i; ++j) {
                bool last;
                {
                    std::lock_guard<std::mutex> held(objects[j]->lock);
                    last = unrefLocked(objects[j]);
                }
                if (last) {
                    this->objects.free(objects[j]);
                }
            }
            return WAIT_FAILED;
        }
        ++objects[i]->refs;
    }

    Waiter waiter;
    waiter.objects = objects;
    waiter.count = count;
    waiter.waitAll = waitAll;
    waiter.timed = milliseconds != INFINITE;
    waiter.milliseconds = milliseconds;
    {
        const ClockRead clock = readClock();
        waiter.timing.store(ClockWord::pack(false, clock.generation, clock.now));
    }
    DWORD result = Waiter::kPending;
    for (;;) {
        // A switch since the time-out started restarts it, whole, where the new clock stood.
        const ClockRead before = readClock();
        if (ClockWord::generation(waiter.timing.load()) != before.generation) {
            waiter.timing.store(ClockWord::pack(false, before.generation, before.switchStart));
        }
        {
            std::lock_guard<std::mutex> park(waiter.parkLock);
            waiter.woken = false;
        }
        link(&waiter);
        result = waiter.result.load();
        if (result == Waiter::kPending) {
            // Timing out only once the full span has passed on the same counter GetTickCount
            // reads means a caller always sees the tick count advance by at least the time-out.
            const ClockRead after = readClock();
            const bool moved = after.word != before.word;  // a wake for it may have been missed
            if (waiter.timed && !moved && after.now >= waiter.deadline(after)) {
                DWORD pending = Waiter::kPending;
                waiter.result.compare_exchange_strong(pending, WAIT_TIMEOUT);
            } else if (!moved) {
                // The manual clock wakes every waiter when it moves or goes: until then only a
                // wake ends the sleep. A wake that comes before the sleep begins is kept in
                // woken.
                const bool untilWoken = !waiter.timed || ClockWord::manual(after.word);
                const auto deadline = std::chrono::steady_clock::time_point(
                    std::chrono::milliseconds(waiter.deadline(after)));
                std::unique_lock<std::mutex> park(waiter.parkLock);
                const auto woken = [&waiter] { return waiter.woken; };
                if (untilWoken) {
                    waiter.parked.wait(park, woken);
                } else {
                    waiter.parked.wait_until(park, deadline, woken);
                }
            }
        }
        unlink(&waiter);
        // Unlinked, nobody claims it any more: the result stands.
        result = waiter.result.load();
        if (result != Waiter::kPending) {
            break;
        }
    }
    for (DWORD i = 0; i < count; ++i) {
        bool last;
        {
            std::lock_guard<std::mutex> guard(objects[i]->lock);
            last = unrefLocked(objects[i]);
        }
        if (last) {
            this->objects.free(objects[i]);
        }
    }
    // Those that claimed this waiter are about to let go.
    while (waiter.pins.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
    return result;
}

}  // namespace kernel
}  // namespace platform
