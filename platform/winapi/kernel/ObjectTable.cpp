/*
 * Hands out object slots from a free list that grows by whole chunks, and turns a handle back into
 * its slot by address arithmetic. allocate and free work under lock_, while find takes no lock.
 * That works because a chunk, once made, neither moves nor goes away before the destructor.
 */
#include "kernel/ObjectTable.h"

#include <cstdint>
#include <new>

namespace platform {
namespace kernel {

ObjectTable::~ObjectTable() {
    const int chunks = chunkCount_.load();
    for (int c = 0; c < chunks; ++c) {
        delete[] chunks_[c].load();
    }
}

KernelObject* ObjectTable::allocate() {
    std::lock_guard<std::mutex> guard(lock_);
    if (free_ == nullptr) {
        const int c = chunkCount_.load(std::memory_order_relaxed);
        if (c == kMaxChunks) {
            return nullptr;
        }
        auto* slots = new (std::nothrow) KernelObject[chunkSize(c)];
        if (slots == nullptr) {
            return nullptr;
        }
        // Pushed from the last slot down, so the lowest address is handed out first.
        for (std::size_t i = chunkSize(c); i > 0; --i) {
            slots[i - 1].nextFree = free_;
            free_ = &slots[i - 1];
        }
        chunks_[c].store(slots, std::memory_order_release);
        chunkCount_.store(c + 1, std::memory_order_release);
    }
    KernelObject* slot = free_;
    free_ = slot->nextFree;
    slot->nextFree = nullptr;
    return slot;
}

void ObjectTable::free(KernelObject* object) {
    std::lock_guard<std::mutex> guard(lock_);
    object->nextFree = free_;
    free_ = object;
}

// Finds free slots too, so the caller must still check open under the object's lock.
KernelObject* ObjectTable::find(HANDLE handle) const {
    const auto at = reinterpret_cast<std::uintptr_t>(handle);
    const int chunks = chunkCount_.load(std::memory_order_acquire);
    for (int c = 0; c < chunks; ++c) {
        KernelObject* slots = chunks_[c].load(std::memory_order_acquire);
        const auto base = reinterpret_cast<std::uintptr_t>(slots);
        const std::uintptr_t bytes = chunkSize(c) * sizeof(KernelObject);
        // Comparing with base first keeps the unsigned subtraction from wrapping. An address one
        // byte into a slot leaves remainder 1 and gives null.
        if (at >= base && at - base < bytes) {
            return (at - base) % sizeof(KernelObject) == 0
                       ? &slots[(at - base) / sizeof(KernelObject)]
                       : nullptr;
        }
    }
    return nullptr;
}

}  // namespace kernel
}  // namespace platform
