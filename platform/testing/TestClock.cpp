/*
 * Ties the kernel layer's manual clock to an object's lifetime; the object holds no state itself,
 * so its methods act on the one clock that the constructor installed and the destructor removes.
 */
#include "testing/TestClock.h"

#include "winapi/KernelClock.h"

namespace platform {

TestClock::TestClock(std::uint32_t startTick) {
    kernel::useManualClock(startTick);
}

TestClock::~TestClock() {
    kernel::useRealClock();
}

void TestClock::advance(std::uint32_t milliseconds) {
    kernel::advanceManualClock(milliseconds);
}

std::uint32_t TestClock::tick() const {
    return kernel::manualClockTick();
}

bool TestClock::awaitWaiters(std::size_t timed, std::size_t untimed,
                             std::chrono::milliseconds realTimeout) const {
    return kernel::awaitWaiters(timed, untimed, realTimeout);
}

}  // namespace platform
