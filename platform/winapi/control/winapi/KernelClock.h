// The kernel's clock source. GetTickCount, every wait's time-out and Sleep follow real time
// unless a manual clock is in force: then they follow it, and time moves only when it is
// advanced. Switching either way restarts every running time-out, whole, on the new clock.
// Offered to whoever drives time from outside the library (deterministic tests); the library
// itself never switches it. Any thread; one manual clock at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace kernel {

// Puts the manual clock in force, reading startTick.
void useManualClock(std::uint32_t startTick);
// Real time again.
void useRealClock();

// Moves the manual clock forward and wakes every waiter whose deadline has come.
void advanceManualClock(std::uint32_t milliseconds);
// The manual clock's tick.
std::uint32_t manualClockTick();

// Blocks, in real time for at most realTimeout, until at least `timed` threads wait with a
// deadline still ahead and at least `untimed` wait with none. True when they do.
bool awaitWaiters(std::size_t timed, std::size_t untimed, std::chrono::milliseconds realTimeout);

}  // namespace kernel
}  // namespace platform
