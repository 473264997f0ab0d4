/*
 * Simulates an output device that records what it is given, with its state behind one mutex.
 * open() hands out streams that call back into play(), which blocks the writer until the block's
 * time has come and then appends the bytes to the record. A block is counted by blockQueued(),
 * waits in play(), and is counted again by blockDone(), which finishBlocks() waits for. Releases,
 * aborts and losses wake waiting writers through the one condition variable. Streams refer back to
 * the device, so it must outlive them.
 */
#include "virtual/VirtualOutput.h"

#include <algorithm>
#include <utility>

#include "VirtualOutputStream.h"

namespace platform {

VirtualOutput::VirtualOutput(Clock clock) : clock_(clock) {}

VirtualOutput::~VirtualOutput() = default;

EndpointResult VirtualOutput::open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (noDevice_) {
        return EndpointResult::NoDevice;
    }
    if (!format.withinDeviceLimits()) {
        return EndpointResult::BadFormat;
    }
    // The first unspent match wins. The match functions run under mutex_, so they must not call
    // back into this device. A count of 2 refuses two opens and then stays in the list at 0,
    // passed over; a negative count is never lowered.
    for (Refusal& refusal : refusals_) {
        if (refusal.times != 0 && refusal.match(format)) {
            if (refusal.times > 0) {
                --refusal.times;
            }
            return refusal.result;
        }
    }
    auto* opened = new VirtualOutputStream(*this, format);
    opened->lossesAtOpen_ = losses_;
    // This deletes whatever *stream held. A stream of this device would lock mutex_ again in its
    // destructor, so the caller must not pass a pointer that still holds one.
    stream->reset(opened);
    ++openStreams_;
    return EndpointResult::Ok;
}

std::size_t VirtualOutput::finishBlocks(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (clock_ != Clock::Manual) {
        return 0;
    }
    // Blocks another finishBlocks already released are not counted twice.
    const std::uint64_t from = std::max(released_, done_);
    // Dropped blocks can take done_ past released_. With 5 queued, 2 released and 3 done, from is
    // 3, so a request for 4 yields 2 and released_ becomes 5.
    const std::uint64_t count = std::min<std::uint64_t>(n, queued_ - from);
    released_ = from + count;
    std::uint64_t target = released_;
    changed_.notify_all();
    // The target is a copy because another call may raise released_ during this wait, which has no
    // time limit.
    changed_.wait(lock, [&] { return done_ >= target; });
    return static_cast<std::size_t>(count);
}

std::size_t VirtualOutput::pendingBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(queued_ - done_);
}

bool VirtualOutput::waitPlayed(std::size_t bytes, std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return played_.size() >= bytes; });
}

std::vector<std::uint8_t> VirtualOutput::played() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

std::vector<std::uint32_t> VirtualOutput::playedBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playedBlocks_;
}

std::uint32_t VirtualOutput::volume() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return volume_;
}

int VirtualOutput::openStreams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openStreams_;
}

void VirtualOutput::clearRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    played_.clear();
    playedBlocks_.clear();
}

void VirtualOutput::refuse(std::function<bool(const PcmFormat&)> match, EndpointResult result,
                           int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_.push_back(Refusal{std::move(match), result, times});
}

void VirtualOutput::refuseBits(std::uint32_t bitsPerSample, EndpointResult result, int times) {
    refuse([bitsPerSample](const PcmFormat& f) { return f.bitsPerSample == bitsPerSample; }, result,
           times);
}

void VirtualOutput::setNoDevice(bool none) {
    std::lock_guard<std::mutex> lock(mutex_);
    noDevice_ = none;
}

void VirtualOutput::refuseCloses(int n, EndpointResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeRefusals_ = n;
    closeRefusal_ = result;
}

void VirtualOutput::loseStreams() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count rather than a flag: a stream opened at count 0 is lost once this reaches 1, while
    // one opened at 1 still plays.
    ++losses_;
    changed_.notify_all();
}

bool VirtualOutput::lost(const VirtualOutputStream& stream) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return losses_ > stream.lossesAtOpen_;
}

bool VirtualOutput::play(VirtualOutputStream& stream, const std::uint8_t* data,
                         std::uint32_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (losses_ > stream.lossesAtOpen_) {
        return false;  // nothing plays on a device that is gone
    }
    if (clock_ == Clock::Manual) {
        // Blocks reach write() one at a time in queue order, each after the previous one's
        // blockDone(): this one is number done_.
        changed_.wait(lock, [&] {
            return stream.aborted_ || done_ < released_ || losses_ > stream.lossesAtOpen_;
        });
    } else {
        auto now = std::chrono::steady_clock::now();
        if (stream.playedUntil_ < now) {
            stream.playedUntil_ = now;  // an underrun: play on from now
        }
        std::uint32_t rate = std::max<std::uint32_t>(1, stream.format_.bytesPerSec());
        // 1764 bytes at 176400 bytes per second move the end on by 10000 microseconds. The 64-bit
        // product cannot overflow for any block size, and the floor of 1 on rate avoids a division
        // by zero.
        stream.playedUntil_ += std::chrono::microseconds(static_cast<std::int64_t>(bytes) *
                                                         1000000 / static_cast<std::int64_t>(rate));
        changed_.wait_until(lock, stream.playedUntil_, [&] { return stream.aborted_; });
    }
    // The record grows only after the wait, so an aborted or lost block leaves no bytes in it, not
    // even a part.
    if (stream.aborted_ || losses_ > stream.lossesAtOpen_) {
        return false;
    }
    played_.insert(played_.end(), data, data + bytes);
    playedBlocks_.push_back(bytes);
    changed_.notify_all();
    return true;
}

void VirtualOutput::abort(VirtualOutputStream& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set until resume(), so later writes fail without waiting.
    stream.aborted_ = true;
    changed_.notify_all();
}

void VirtualOutput::resume(VirtualOutputStream& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream.aborted_ = false;
    stream.playedUntil_ = {};  // what was dropped no longer delays what comes next
}

void VirtualOutput::setVolume(std::uint32_t volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
}

void VirtualOutput::blockQueued() {
    std::lock_guard<std::mutex> lock(mutex_);
    // No notify: none of the waits depends on queued_.
    ++queued_;
}

void VirtualOutput::blockDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    changed_.notify_all();
}

EndpointResult VirtualOutput::closeResult() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closeRefusals_ > 0) {
        --closeRefusals_;
        return closeRefusal_;
    }
    return EndpointResult::Ok;
}

void VirtualOutput::streamClosed() {
    std::lock_guard<std::mutex> lock(mutex_);
    --openStreams_;
}

}  // namespace platform
