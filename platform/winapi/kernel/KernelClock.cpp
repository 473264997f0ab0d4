#include "winapi/KernelClock.h"

#include "kernel/Kernel.h"

namespace platform {
namespace kernel {

void useManualClock(std::uint32_t startTick) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.switchClock(true, startTick);
}

void useRealClock() {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.switchClock(false, 0);
}

void advanceManualClock(std::uint32_t milliseconds) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.manualNow += milliseconds;
    k.wakeEveryWaiter();
    k.waitersChanged.notify_all();
}

std::uint32_t manualClockTick() {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    return static_cast<std::uint32_t>(k.manualNow);
}

bool awaitWaiters(std::size_t timed, std::size_t untimed, std::chrono::milliseconds realTimeout) {
    Kernel& k = Kernel::instance();
    std::unique_lock<std::mutex> guard(k.lock);
    return k.waitersChanged.wait_for(guard, realTimeout, [&] {
        std::size_t haveTimed = 0;
        std::size_t haveUntimed = 0;
        k.countWaiters(&haveTimed, &haveUntimed);
        return haveTimed >= timed && haveUntimed >= untimed;
    });
}

}  // namespace kernel
}  // namespace platform
