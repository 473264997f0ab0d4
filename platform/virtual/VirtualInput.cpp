/*
 * Simulates a capture device that feeds a running byte pattern to its open streams. Bytes come
 * either from capture(), by hand, or from a thread that paces them by real time; both go through
 * pushPatternLocked() and advance the same pattern position. One lock guards the stream list, the
 * flags and the counters, and is held during pushes, so stopping or closing a stream waits for a
 * push under way.
 */
#include "virtual/VirtualInput.h"

#include <algorithm>

#include "endpoints/EndpointControl.h"
#include "VirtualInputStream.h"

namespace platform {

std::shared_ptr<VirtualInput> VirtualInput::install(TickSource tick) {
    // Shared ownership is required from the start, because open() calls shared_from_this().
    std::shared_ptr<VirtualInput> device(new VirtualInput(tick));
    setDefaultInput(device);
    return device;
}

VirtualInput::~VirtualInput() {
    // Destroying a std::thread that is still joinable would terminate the program.
    stopRealTime();
}

void VirtualInput::uninstall() {
    // Leaves the default alone if another input has since replaced this one.
    if (defaultInput().get() == this) {
        setDefaultInput(nullptr);
    }
}

EndpointResult VirtualInput::probe() {
    std::lock_guard<std::mutex> guard(lock_);
    // Logged even when the device is absent, so failed probes show up too; without a tick source
    // the entry is 0.
    probeTicks_.push_back(tick_ != nullptr ? tick_() : 0);
    return present_ ? EndpointResult::Ok : EndpointResult::NoDevice;
}

EndpointResult VirtualInput::open(const PcmFormat& format, CaptureTarget* target,
                                  std::unique_ptr<InputStream>* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!present_) {
        return EndpointResult::NoDevice;
    }
    if (!format.withinDeviceLimits()) {
        return EndpointResult::BadFormat;
    }
    // The device's list keeps this raw pointer until closeStream() deletes it; the stream object
    // handed out carries it along with a shared reference to the device.
    auto* state = new Stream();
    state->target = target;
    state->format = format;
    streams_.push_back(state);
    stream->reset(new VirtualInputStream(shared_from_this(), state));
    ++opens_;
    lastFormat_ = format;
    return EndpointResult::Ok;
}

EndpointResult VirtualInput::startStream(Stream* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    // A stream that was open when the device vanished stays dead even after setPresent(true); a
    // new one must be opened.
    if (stream->dead) {
        return EndpointResult::NoDevice;
    }
    stream->running = true;
    return EndpointResult::Ok;
}

void VirtualInput::stopStream(Stream* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    stream->running = false;
}

void VirtualInput::closeStream(Stream* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    // Unlisted and freed under one lock, so no push can reach a deleted stream.
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    delete stream;
}

// The caller must hold lock_.
void VirtualInput::pushPatternLocked(std::uint32_t bytes) {
    // One push per stream: the buffer takes it whole under its own lock, so its reader sees
    // either none of this capture or all of it.
    if (present_ && !silent_ && bytes > 0) {
        scratch_.resize(bytes);
        for (std::uint32_t i = 0; i < bytes; ++i) {
            scratch_[i] = patternByte(pattern_ + i);
        }
        for (Stream* s : streams_) {
            if (s->running && !s->dead) {
                s->target->push(scratch_.data(), bytes);
            }
        }
    }
    // Advances even when nothing was delivered, so audio missed while absent, silent or stopped
    // appears as a jump in the pattern.
    pattern_ += bytes;
}

void VirtualInput::capture(std::uint32_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    pushPatternLocked(bytes);
}

std::uint64_t VirtualInput::patternPosition() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pattern_;
}

// Runs check with lock_ held, so it must not call back into this device. With no running stream
// the answer is true.
bool VirtualInput::everyRunningTarget(bool (*check)(const CaptureTarget& target)) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Stream* s : streams_) {
        if (s->running && !s->dead && !check(*s->target)) {
            return false;
        }
    }
    return true;
}

void VirtualInput::startRealTime() {
    if (realTime_.joinable()) {
        return;
    }
    // Cleared before the thread starts, or a restart after stopRealTime() would end at once.
    realTimeStop_.store(false);
    realTime_ = std::thread([this] { runRealTime(); });
}

void VirtualInput::stopRealTime() {
    if (!realTime_.joinable()) {
        return;
    }
    realTimeStop_.store(true);
    // Must be called without lock_, which the thread takes on each round and would otherwise wait
    // for forever.
    realTime_.join();
}

void VirtualInput::runRealTime() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point since = Clock::now();
    std::uint64_t fed = 0;
    while (!realTimeStop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> guard(lock_);
        // The first live running stream sets the byte rate for all; the others receive the same
        // bytes whatever their format.
        const Stream* pace = nullptr;
        for (const Stream* s : streams_) {
            if (s->running && !s->dead) {
                pace = s;
                break;
            }
        }
        if (pace == nullptr || pace->format.blockAlign() == 0) {
            since = Clock::now();  // nobody listens: start counting afresh
            fed = 0;
            continue;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
        // Computed from the total elapsed time, not per round, so rounding does not build up. At
        // 176400 bytes per second with 4-byte frames, 2500 microseconds give 441 bytes, cut to
        // 440; at 5000 the total is 882, cut to 880, and 440 more are pushed.
        std::uint64_t due =
            static_cast<std::uint64_t>(elapsed) * pace->format.bytesPerSec() / 1000000u;
        due -= due % pace->format.blockAlign();
        if (due > fed) {
            pushPatternLocked(static_cast<std::uint32_t>(due - fed));
            fed = due;
        }
    }
}

void VirtualInput::setPresent(bool present) {
    std::lock_guard<std::mutex> guard(lock_);
    present_ = present;
    if (!present) {
        for (Stream* s : streams_) {
            // Marked dead but kept in the list: the streams get no more data, yet still count in
            // openStreams() until closed.
            s->dead = true;
        }
    }
}

void VirtualInput::setSilent(bool silent) {
    std::lock_guard<std::mutex> guard(lock_);
    silent_ = silent;
}

std::vector<std::uint32_t> VirtualInput::probeTicks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return probeTicks_;
}

// Counts successful opens only; refused ones return before the counter.
int VirtualInput::opens() const {
    std::lock_guard<std::mutex> guard(lock_);
    return opens_;
}

int VirtualInput::openStreams() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(streams_.size());
}

int VirtualInput::runningStreams() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(streams_.begin(), streams_.end(),
                                          [](const Stream* s) { return s->running && !s->dead; }));
}

PcmFormat VirtualInput::lastFormat() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastFormat_;
}

}  // namespace platform
