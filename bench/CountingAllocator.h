// An interposed counting allocator: linked into a benchmark program, it replaces malloc,
// calloc and realloc for the whole process (the library, alsa-lib and its plugins included)
// and counts every allocation, process-wide and on the calling thread.
#pragma once

#include <cstdint>

namespace qzvbench {

// Allocations since the process started, on every thread.
std::uint64_t allocationsEverywhere();
// Allocations since the thread started, on the calling thread.
std::uint64_t allocationsOnThisThread();

}  // namespace qzvbench
