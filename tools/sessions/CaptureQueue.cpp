/*
 * Implements the ring with byte counts that only grow; a count modulo the ring's size gives the
 * slot, and head minus tail gives the bytes held. push() copies, then publishes head_, and pop()
 * copies, then publishes tail_, so neither side touches bytes the other still owns.
 */
#include "sessions/CaptureQueue.h"

#include <algorithm>
#include <cstring>

CaptureQueue::CaptureQueue(std::size_t capacityBytes) : ring_(capacityBytes), arrivals_(1024) {}

void CaptureQueue::push(const std::uint8_t* data, std::size_t bytes) {
    auto now = Clock::now();
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    std::uint64_t tail = tail_.load(std::memory_order_acquire);
    std::size_t room = ring_.size() - static_cast<std::size_t>(head - tail);
    std::size_t kept = std::min(room, bytes);
    // Runs at most twice: in a ring of 10 with head at 8, five bytes go as 2 to the end and 3 from
    // slot 0.
    for (std::size_t done = 0; done < kept;) {
        std::size_t slot = static_cast<std::size_t>((head + done) % ring_.size());
        std::size_t n = std::min(kept - done, ring_.size() - slot);
        std::memcpy(&ring_[slot], data + done, n);
        done += n;
    }
    head_.store(head + kept, std::memory_order_release);
    if (kept < bytes) {
        dropped_.fetch_add(bytes - kept, std::memory_order_relaxed);
    }
    // Dropped bytes count too, so after a drop an arrival's end is no longer a position among the
    // bytes popped.
    std::uint64_t delivered = delivered_.load(std::memory_order_relaxed) + bytes;
    delivered_.store(delivered, std::memory_order_release);

    std::uint64_t ahead = arrivalHead_.load(std::memory_order_relaxed);
    // When the arrival ring is full the time is not recorded, though the bytes were handled above.
    if (ahead - arrivalTail_.load(std::memory_order_acquire) < arrivals_.size()) {
        arrivals_[ahead % arrivals_.size()] = Arrival{delivered, now};
        arrivalHead_.store(ahead + 1, std::memory_order_release);
    }
}

std::size_t CaptureQueue::pop(std::uint8_t* out, std::size_t max) {
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    std::uint64_t head = head_.load(std::memory_order_acquire);
    std::size_t taken = std::min(max, static_cast<std::size_t>(head - tail));
    for (std::size_t done = 0; done < taken;) {
        std::size_t slot = static_cast<std::size_t>((tail + done) % ring_.size());
        std::size_t n = std::min(taken - done, ring_.size() - slot);
        std::memcpy(out + done, &ring_[slot], n);
        done += n;
    }
    // Released only after the copy; earlier, the producer could overwrite bytes still being read.
    tail_.store(tail + taken, std::memory_order_release);
    return taken;
}

bool CaptureQueue::popArrival(Arrival* arrival) {
    std::uint64_t tail = arrivalTail_.load(std::memory_order_relaxed);
    if (tail == arrivalHead_.load(std::memory_order_acquire)) {
        return false;
    }
    *arrival = arrivals_[tail % arrivals_.size()];
    arrivalTail_.store(tail + 1, std::memory_order_release);
    return true;
}

void CaptureQueue::callback(void* queue, const void* data, std::uint32_t bytes) {
    if (queue != nullptr && data != nullptr) {
        static_cast<CaptureQueue*>(queue)->push(static_cast<const std::uint8_t*>(data), bytes);
    }
}
