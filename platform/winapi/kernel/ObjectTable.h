// The kernel's objects, in slots that live as long as the kernel: a handle is a slot's address,
// so any thread can tell whether a value is a handle and lock its object without a lock that
// every object shares. A closed object's slot is used again, as Windows reuses handle values.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "kernel/KernelObject.h"

namespace platform {
namespace kernel {

class ObjectTable {
  public:
    ObjectTable() = default;
    ~ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;

    // A free slot (its object not open, no reference), or null when no memory is left.
    KernelObject* allocate();
    // Gives back a slot whose last reference went. Caller holds no object's lock.
    void free(KernelObject* object);
    // The slot whose address handle is, or null. Any thread, no lock.
    KernelObject* find(HANDLE handle) const;

    // Calls f on every slot made so far, free or in use.
    template <typename F>
    void forEach(F f) const;

  private:
    static constexpr int kMaxChunks = 24;
    static constexpr std::size_t kFirstChunk = 64;  // each chunk twice the one before
    static std::size_t chunkSize(int chunk) { return kFirstChunk << chunk; }

    std::mutex lock_;               // guards free_ and the making of chunks
    KernelObject* free_ = nullptr;  // free slots, through nextFree
    // Chunks made so far; a chunk is published before the count that shows it.
    std::atomic<KernelObject*> chunks_[kMaxChunks] = {};
    std::atomic<int> chunkCount_{0};
};

template <typename F>
void ObjectTable::forEach(F f) const {
    const int chunks = chunkCount_.load(std::memory_order_acquire);
    for (int c = 0; c < chunks; ++c) {
        KernelObject* slots = chunks_[c].load(std::memory_order_acquire);
        for (std::size_t i = 0; i < chunkSize(c); ++i) {
            f(&slots[i]);
        }
    }
}

}  // namespace kernel
}  // namespace platform
