// A manual clock for tests. While one is installed, GetTickCount, every wait's time-out and
// Sleep follow it instead of real time; advancing it past a waiter's deadline wakes that
// waiter with WAIT_TIMEOUT. Waits already running restart their time-out on the new clock
// when one is installed or removed. One at a time; not for use from the library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

class TestClock {
  public:
    // Installs the clock reading startTick (start just below 2^32 to test the wrap).
    explicit TestClock(std::uint32_t startTick = 1000000);
    // Removes it: real time again.
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // Moves the clock forward and wakes every waiter whose deadline has come.
    void advance(std::uint32_t milliseconds);

    // What GetTickCount answers now.
    std::uint32_t tick() const;

    // Blocks, in real time for at most realTimeout, until at least `timed` threads wait with a
    // deadline still ahead and at least `untimed` wait with none. True when they do. Use it
    // before advance() so that a waiter has begun its wait at the present tick.
    bool awaitWaiters(std::size_t timed, std::size_t untimed = 0,
                      std::chrono::milliseconds realTimeout = std::chrono::seconds(20)) const;
};

}  // namespace platform
