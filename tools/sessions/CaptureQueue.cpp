#include "sessions/CaptureQueue.h"

#include <algorithm>
#include <cstring>

#include "analysis/DeviceOutages.h"

CaptureQueue::CaptureQueue(std::size_t capacityBytes)
    : capacity_(std::max<std::size_t>(capacityBytes, 1)),
      ring_(new std::uint8_t[capacity_]),  // left unwritten: no page is touched yet
      arrivals_(1024) {}

void CaptureQueue::watch(DeviceOutages* outages, std::chrono::milliseconds awayAfter,
                         double bytesPerSec, std::uint32_t frameBytes,
                         std::chrono::duration<double> chunk) {
    outages_ = outages;
    awayAfter_ = awayAfter;
    bytesPerSec_ = bytesPerSec;
    frameBytes_ = std::max<std::uint32_t>(frameBytes, 1);
    chunk_ = chunk;
}

bool CaptureQueue::lastPush(Clock::time_point* at) const {
    const std::int64_t ns = lastPushNs_.load(std::memory_order_acquire);
    if (ns == 0) {
        return false;
    }
    *at = Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
    return true;
}

void CaptureQueue::notice(Clock::time_point now) {
    const std::int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t lastNs = lastPushNs_.load(std::memory_order_relaxed);
    lastPushNs_.store(nowNs, std::memory_order_release);
    if (outages_ == nullptr || lastNs == 0) {
        return;
    }
    const auto last = Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(lastNs)));
    if (now - last <= awayAfter_) {
        return;
    }
    // What the input would have delivered meanwhile, but for the chunk this callback brings.
    outages_->wentAway(last);
    outages_->cameBack(now);
    const double gone = std::chrono::duration<double>(now - last - chunk_).count();
    auto bytes = static_cast<std::uint64_t>(std::max(0.0, gone) * bytesPerSec_);
    outages_->lost(bytes - bytes % frameBytes_);
}

void CaptureQueue::push(const std::uint8_t* data, std::size_t bytes) {
    auto now = Clock::now();
    notice(now);
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    std::uint64_t tail = tail_.load(std::memory_order_acquire);
    std::size_t room = capacity_ - static_cast<std::size_t>(head - tail);
    // What came past the end counts neither as kept nor as dropped: a recording that ends
    // while its reader is behind lost only what it wanted and did not get.
    const std::uint64_t before = delivered_.load(std::memory_order_relaxed);
    const std::uint64_t end = end_.load(std::memory_order_relaxed);
    const std::size_t wanted =
        before >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(bytes, end - before));
    std::size_t kept = std::min(room, wanted);
    for (std::size_t done = 0; done < kept;) {
        std::size_t slot = static_cast<std::size_t>((head + done) % capacity_);
        std::size_t n = std::min(kept - done, capacity_ - slot);
        std::memcpy(&ring_[slot], data + done, n);
        done += n;
    }
    head_.store(head + kept, std::memory_order_release);
    if (kept < wanted) {
        dropped_.fetch_add(wanted - kept, std::memory_order_relaxed);
    }
    std::uint64_t delivered = before + bytes;
    delivered_.store(delivered, std::memory_order_release);

    std::uint64_t ahead = arrivalHead_.load(std::memory_order_relaxed);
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
        std::size_t slot = static_cast<std::size_t>((tail + done) % capacity_);
        std::size_t n = std::min(taken - done, capacity_ - slot);
        std::memcpy(out + done, &ring_[slot], n);
        done += n;
    }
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
