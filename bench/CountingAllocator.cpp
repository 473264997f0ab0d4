#include "CountingAllocator.h"

#include <atomic>
#include <cstddef>

// glibc's own allocator under its internal names: what the replacements below forward to.
extern "C" void* __libc_malloc(std::size_t bytes);
extern "C" void* __libc_calloc(std::size_t count, std::size_t bytes);
extern "C" void* __libc_realloc(void* block, std::size_t bytes);
extern "C" void __libc_free(void* block);

namespace {

std::atomic<std::uint64_t> gEverywhere{0};
// Initial-exec TLS of the executable: reading it allocates nothing, so malloc may use it.
__thread std::uint64_t tOnThisThread = 0;

void count() {
    gEverywhere.fetch_add(1, std::memory_order_relaxed);
    ++tOnThisThread;
}

}  // namespace

extern "C" void* malloc(std::size_t bytes) {
    count();
    return __libc_malloc(bytes);
}

extern "C" void* calloc(std::size_t n, std::size_t bytes) {
    count();
    return __libc_calloc(n, bytes);
}

extern "C" void* realloc(void* block, std::size_t bytes) {
    count();
    return __libc_realloc(block, bytes);
}

extern "C" void free(void* block) {
    __libc_free(block);
}

namespace qzvbench {

std::uint64_t allocationsEverywhere() {
    return gEverywhere.load(std::memory_order_relaxed);
}

std::uint64_t allocationsOnThisThread() {
    return tOnThisThread;
}

}  // namespace qzvbench
