#include "waveout/WaveOutHandles.h"

#include <mutex>
#include <new>
#include <thread>

#include "waveout/WaveOutDevice.h"

namespace platform {

namespace {

// Slots come in parts allocated as devices open, so loading the library creates nothing.
constexpr std::uintptr_t kPartSlots = 64;
constexpr std::uintptr_t kParts = 64;
constexpr std::uintptr_t kSlots = kPartSlots * kParts;  // open devices at once
// handle = (generation * kSlots + slot) << kShift: never 0, and never a small made-up number
// that could pass for one.
constexpr unsigned kShift = 4;
// A generation that runs out retires its slot instead of naming a closed device again.
constexpr std::uintptr_t kGenerations = (~std::uintptr_t{0} >> kShift) / kSlots;

}  // namespace

struct WaveOutHandles::Slot {
    // The handle that names this slot now, 0 while free. Written under the table's lock,
    // read by every resolving call.
    std::atomic<std::uintptr_t> handle{0};
    // Calls resolving or holding this slot; remove() waits for 0 before freeing the device.
    std::atomic<int> users{0};
    // Set by add(), cleared by remove() once users is 0; read by resolving calls.
    std::atomic<WaveOutDevice*> device{nullptr};
    std::uintptr_t generation = 0;  // under the table's lock
    bool free = true;               // under the table's lock
};

namespace {

struct Table {
    std::mutex lock;  // add and remove only
    std::atomic<WaveOutHandles::Slot*> parts[kParts] = {};
    std::uintptr_t used = 0;  // slots handed out so far, under lock
    // Frees the parts when the library is unloaded with no device open; a device still open
    // then keeps them (it belongs to a host that never closed it).
    ~Table() {
        for (auto& part : parts) {
            WaveOutHandles::Slot* slots = part.load();
            if (slots == nullptr) {
                continue;
            }
            for (std::uintptr_t i = 0; i < kPartSlots; ++i) {
                if (!slots[i].free) {
                    return;
                }
            }
        }
        for (auto& part : parts) {
            delete[] part.exchange(nullptr);
        }
    }
};

Table gTable;

}  // namespace

WaveOutHandles::InUse::~InUse() {
    if (slot_ != nullptr) {
        slot_->users.fetch_sub(1, std::memory_order_seq_cst);
    }
}

HWAVEOUT WaveOutHandles::add(const std::function<std::unique_ptr<WaveOutDevice>(HWAVEOUT)>& make) {
    std::lock_guard<std::mutex> guard(gTable.lock);
    // A fresh slot while there are any, then the free slot whose generation is lowest, so
    // handles are reused as late as possible.
    Slot* slot = nullptr;
    std::uintptr_t index = 0;
    if (gTable.used < kSlots) {
        index = gTable.used;
        Slot* slots = gTable.parts[index / kPartSlots].load(std::memory_order_acquire);
        if (slots == nullptr) {
            slots = new Slot[kPartSlots];
            gTable.parts[index / kPartSlots].store(slots, std::memory_order_release);
        }
        ++gTable.used;
        slot = &slots[index % kPartSlots];
    } else {
        for (std::uintptr_t i = 0; i < kSlots; ++i) {
            Slot* candidate = &gTable.parts[i / kPartSlots].load()[i % kPartSlots];
            if (candidate->free && candidate->generation + 1 < kGenerations &&
                (slot == nullptr || candidate->generation < slot->generation)) {
                slot = candidate;
                index = i;
            }
        }
        if (slot == nullptr) {
            return nullptr;
        }
    }
    const std::uintptr_t handle = ((slot->generation + 1) * kSlots + index) << kShift;
    std::unique_ptr<WaveOutDevice> device = make(reinterpret_cast<HWAVEOUT>(handle));
    ++slot->generation;
    slot->free = false;
    slot->device.store(device.release(), std::memory_order_release);
    slot->handle.store(handle, std::memory_order_seq_cst);
    return reinterpret_cast<HWAVEOUT>(handle);
}

WaveOutHandles::InUse WaveOutHandles::find(HWAVEOUT handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value & ((std::uintptr_t{1} << kShift) - 1)) != 0 || (value >> kShift) < kSlots) {
        return InUse();
    }
    const std::uintptr_t index = (value >> kShift) % kSlots;
    Slot* slots = gTable.parts[index / kPartSlots].load(std::memory_order_acquire);
    if (slots == nullptr) {
        return InUse();
    }
    Slot* slot = &slots[index % kPartSlots];
    // Marked in use before the number is checked, and remove() retires the number before it
    // looks at the users: one of the two always sees the other.
    slot->users.fetch_add(1, std::memory_order_seq_cst);
    if (slot->handle.load(std::memory_order_seq_cst) != value) {
        slot->users.fetch_sub(1, std::memory_order_seq_cst);
        return InUse();
    }
    return InUse(slot, slot->device.load(std::memory_order_acquire));
}

std::unique_ptr<WaveOutDevice> WaveOutHandles::remove(HWAVEOUT handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    std::lock_guard<std::mutex> guard(gTable.lock);
    const std::uintptr_t index = (value >> kShift) % kSlots;
    Slot* slots = gTable.parts[index / kPartSlots].load(std::memory_order_acquire);
    if (slots == nullptr || slots[index % kPartSlots].handle.load() != value || value == 0) {
        return nullptr;
    }
    Slot* slot = &slots[index % kPartSlots];
    slot->handle.store(0, std::memory_order_seq_cst);
    while (slot->users.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();  // a call that resolved the handle just before
    }
    std::unique_ptr<WaveOutDevice> device(slot->device.exchange(nullptr));
    slot->free = true;
    return device;
}

}  // namespace platform
