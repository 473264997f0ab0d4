#include "winapi/KernelClock.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "kernel/Kernel.h"

namespace platform {
namespace kernel {

void useManualClock(std::uint32_t startTick) {
    Kernel::instance().switchClock(true, startTick);
}

void useRealClock() {
    Kernel::instance().switchClock(false, 0);
}

void advanceManualClock(std::uint32_t milliseconds) {
    Kernel::instance().advanceClock(milliseconds);
}

std::uint32_t manualClockTick() {
    return static_cast<std::uint32_t>(ClockWord::value(Kernel::instance().readClock().word));
}

bool awaitWaiters(std::size_t timed, std::size_t untimed, std::chrono::milliseconds realTimeout) {
    Kernel& k = Kernel::instance();
    // Waits change without telling anyone (no lock of theirs is shared): look again every
    // millisecond. A wait on several objects is in the queue of each; it counts once.
    const auto until = std::chrono::steady_clock::now() + realTimeout;
    std::vector<const Waiter*> seen;
    for (;;) {
        const ClockRead clock = k.readClock();
        std::size_t haveTimed = 0;
        std::size_t haveUntimed = 0;
        seen.clear();
        k.forEachWaiter([&](const Waiter* w, const KernelObject*) {
            if (std::find(seen.begin(), seen.end(), w) != seen.end()) {
                return;
            }
            seen.push_back(w);
            if (w->result.load() != Waiter::kPending) {
                return;  // released: leaving
            }
            if (!w->timed) {
                ++haveUntimed;
            } else if (w->deadline(clock) > clock.now) {
                ++haveTimed;
            }
        });
        if (haveTimed >= timed && haveUntimed >= untimed) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kernel
}  // namespace platform
