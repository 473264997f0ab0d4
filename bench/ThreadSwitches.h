// Context switches of a process's threads, read from /proc/self/task/*/status.
#pragma once

#include <cstdint>

namespace qzvbench {

struct Switches {
    std::uint64_t voluntary = 0;    // the thread blocked and was woken again
    std::uint64_t involuntary = 0;  // the scheduler took the CPU from it
    int threads = 0;
};

// Summed over every thread of the process but the calling one (the host's own thread).
Switches switchesOfOtherThreads();

}  // namespace qzvbench
