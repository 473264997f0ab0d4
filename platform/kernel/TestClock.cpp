/*
 * Drives the Kernel's clock by hand: construction switches it to test time, advance() moves that
 * time and wakes waiting threads, and destruction switches back. Each method holds the Kernel's
 * lock, which guards the time and the waiters.
 */
#include "kernel/TestClock.h"

#include "kernel/Kernel.h"

namespace platform {

using kernel::Kernel;

TestClock::TestClock(std::uint32_t startTick) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.switchClock(true, startTick);
}

TestClock::~TestClock() {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.switchClock(false, 0);
}

void TestClock::advance(std::uint32_t milliseconds) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.testNow += milliseconds;
    k.changed.notify_all();
    k.waitersChanged.notify_all();
}

std::uint32_t TestClock::tick() const {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    return static_cast<std::uint32_t>(k.testNow);
}

bool TestClock::awaitWaiters(std::size_t timed, std::size_t untimed,
                             std::chrono::milliseconds realTimeout) const {
    Kernel& k = Kernel::instance();
    std::unique_lock<std::mutex> guard(k.lock);
    // The timeout runs in real time, since test time moves only when advanced. More waiters than
    // asked for also satisfy the condition; false means the counts were not reached.
    return k.waitersChanged.wait_for(guard, realTimeout, [&] {
        std::size_t haveTimed = 0;
        std::size_t haveUntimed = 0;
        k.countWaiters(&haveTimed, &haveUntimed);
        return haveTimed >= timed && haveUntimed >= untimed;
    });
}

}  // namespace platform
