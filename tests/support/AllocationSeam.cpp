/*
 * Replaces the global operator new and delete with versions over malloc and free, so that chosen
 * allocations can be made to fail. A FailingAllocations object arms counters that belong to its
 * thread, and shouldFail() counts them down from every form of new.
 */
#include "support/AllocationSeam.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int tSkip = 0;
thread_local int tFail = 0;
thread_local int tFailed = 0;

// With skip 2 and count 1, two calls pass, the third fails and the fourth passes, tFail being 0
// again.
bool shouldFail() {
    if (tFail == 0) {
        return false;
    }
    if (tSkip > 0) {
        --tSkip;
        return false;
    }
    --tFail;
    ++tFailed;
    return true;
}

void* allocate(std::size_t size) {
    if (shouldFail()) {
        return nullptr;
    }
    // malloc(0) may return nullptr, which the callers would take for a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace qzvtest {

FailingAllocations::FailingAllocations(int skip, int count) {
    tSkip = skip;
    tFail = count;
    tFailed = 0;
}

// Must run on the thread that armed the counters, since it clears only its own thread's.
FailingAllocations::~FailingAllocations() {
    tSkip = 0;
    tFail = 0;
}

int FailingAllocations::failed() const {
    return tFailed;
}

}  // namespace qzvtest

void* operator new(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
