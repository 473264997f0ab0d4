// A hang under the guard ends the process with every thread's stack, the hung one's included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/HangGuard.h"

namespace {

std::atomic<bool> gNeverSet{false};

// Stands for a call that never returns; its name must show in the stacks printed.
[[gnu::noinline]] void waitForeverInGuardedWork() {
    while (!gNeverSet.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool gdbInstalled() {
    return access("/usr/bin/gdb", X_OK) == 0 || access("/usr/local/bin/gdb", X_OK) == 0;
}

TEST(HangGuardDeathTest, AHangAbortsWithEveryThreadsStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without gdb only thread names and wait channels are to be had.
    const char* stacks = gdbInstalled() ? "waitForeverInGuardedWork" : "threads \\(name";
    const std::string expected = std::string("stuck work still running after 100 ms(.|\n)*") +
                                 stacks + "(.|\n)*hang guard: stuck work hung";
    EXPECT_DEATH(
        {
            qzvtest::HangGuard guard("stuck work", std::chrono::milliseconds(100));
            std::thread worker(waitForeverInGuardedWork);
            worker.join();
        },
        expected);
}

TEST(HangGuardTest, WorkThatEndsInTimeEndsTheWatch) {
    const auto start = std::chrono::steady_clock::now();
    { qzvtest::HangGuard guard("quick work", std::chrono::minutes(10)); }
    // The watcher is joined at once, not at its deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

}  // namespace
