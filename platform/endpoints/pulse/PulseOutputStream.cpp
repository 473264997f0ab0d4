#include "pulse/PulseOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "pulse/PulseFormat.h"

namespace platform {

namespace {

// A server that takes nothing for this long is asked again; it is not given up for that: a
// Windows device holds its block too until it plays or is reset.
constexpr long kWaitMs = 1000;
// How long a host asking how much the stream still holds waits for the server's timing.
constexpr auto kTimingWait = std::chrono::milliseconds(1000);

// Early requests: the server sets its sink's latency from the request size, not from what is
// left of so short a target length, and so does not wake three times as often.
constexpr auto kFlags = static_cast<pa_stream_flags_t>(
    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_EARLY_REQUESTS);

// Waits on a semaphore for at most ms; any outcome (posted, timed out, a signal) returns.
void waitAtMost(sem_t* sem, long ms) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    sem_timedwait(sem, &until);
}

}  // namespace

PulseOutputStream::PulseOutputStream(std::shared_ptr<PulseContext> context, const PcmFormat& format)
    : context_(std::move(context)),
      frameBytes_(format.blockAlign()),
      rate_(format.samplesPerSec),
      stream_(context_, &PulseOutputStream::onLost, this) {
    sem_init(&wake_, 0, 0);
}

EndpointResult PulseOutputStream::open(std::shared_ptr<PulseContext> context,
                                       const PcmFormat& format,
                                       std::chrono::steady_clock::time_point deadline,
                                       std::unique_ptr<OutputStream>* stream) {
    stream->reset();
    const PulseLib& lib = context->lib();
    pa_sample_spec sample{};
    pa_channel_map map{};
    const std::uint32_t frameBytes = format.blockAlign();
    if (frameBytes == 0 || frameBytes > kMaxFrameBytes ||
        !pulseSampleOf(lib, format, &sample, &map)) {
        return EndpointResult::BadFormat;
    }
    std::unique_ptr<PulseOutputStream> made(new PulseOutputStream(context, format));
    PulseOutputStream* self = made.get();
    // Asked for a block at a time, two held, as ALSA's buffer of two periods; playing from the
    // first frame, as a card starts with the first frame written.
    const std::uint32_t block = std::max(kBlockBytes / frameBytes, 1u) * frameBytes;
    pa_buffer_attr attr{};
    attr.maxlength = block * kBlocksHeld;
    attr.tlength = block * kBlocksHeld;
    attr.prebuf = frameBytes;
    attr.minreq = block;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const EndpointResult opened =
        self->stream_.open("playback", sample, map, deadline, [&lib, &attr, self](pa_stream* s) {
            lib.pa_stream_set_write_callback(s, &PulseOutputStream::onWrite, self);
            return lib.pa_stream_connect_playback(s, nullptr, &attr, kFlags, nullptr, nullptr);
        });
    if (opened == EndpointResult::Ok) {
        *stream = std::move(made);
    }
    return opened;
}

PulseOutputStream::~PulseOutputStream() {
    stream_.close();  // before the writer's semaphore goes: the state callback posts it
    sem_destroy(&wake_);
}

bool PulseOutputStream::write(const std::uint8_t* data, std::uint32_t bytes) {
    if (aborted_.load() || lost()) {
        return false;
    }
    {
        PulseContext::Lock lock(*context_);
        taken_.store(false);
        pending_ = data;
        pendingBytes_ = bytes;
        if (fill()) {
            return true;
        }
    }
    for (;;) {
        if (taken_.load()) {
            return true;
        }
        if (aborted_.load() || lost()) {
            PulseContext::Lock lock(*context_);
            forgetPending();
            return false;
        }
        waitAtMost(&wake_, kWaitMs);
    }
}

bool PulseOutputStream::fill() {
    if (aborted_.load() || lost()) {
        return false;  // a queue's blocks are the queue's to hand back now
    }
    std::size_t room = context_->lib().pa_stream_writable_size(stream_.get());
    if (room == static_cast<std::size_t>(-1)) {
        return false;  // the stream failed; its state callback says so
    }
    for (;;) {
        if (pending_ == nullptr &&
            (queue_ == nullptr || !queue_->nextBlock(&pending_, &pendingBytes_))) {
            return false;
        }
        if (!takePending(&room)) {
            return false;  // the rest when the server asks again
        }
        if (queue_ == nullptr) {
            taken_.store(true);
            return true;
        }
        queue_->blockTaken();
    }
}

bool PulseOutputStream::takePending(std::size_t* room) {
    const PulseLib& lib = context_->lib();
    if (partialBytes_ > 0) {
        const std::uint32_t n = std::min(frameBytes_ - partialBytes_, pendingBytes_);
        std::memcpy(partial_ + partialBytes_, pending_, n);
        partialBytes_ += n;
        pending_ += n;
        pendingBytes_ -= n;
        if (partialBytes_ == frameBytes_) {
            if (*room < frameBytes_) {
                return false;
            }
            lib.pa_stream_write(stream_.get(), partial_, frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
            *room -= frameBytes_;
            partialBytes_ = 0;
        }
    }
    const std::size_t whole =
        std::min<std::size_t>(*room, pendingBytes_) / frameBytes_ * frameBytes_;
    if (whole > 0) {
        lib.pa_stream_write(stream_.get(), pending_, whole, nullptr, 0, PA_SEEK_RELATIVE);
        pending_ += whole;
        pendingBytes_ -= static_cast<std::uint32_t>(whole);
        *room -= whole;
    }
    if (pendingBytes_ >= frameBytes_ || partialBytes_ == frameBytes_) {
        return false;
    }
    if (pendingBytes_ > 0) {
        std::memcpy(partial_, pending_, pendingBytes_);
        partialBytes_ = pendingBytes_;
    }
    pending_ = nullptr;
    pendingBytes_ = 0;
    return true;
}

void PulseOutputStream::forgetPending() {
    pending_ = nullptr;
    pendingBytes_ = 0;
}

void PulseOutputStream::onWrite(pa_stream* stream, std::size_t bytes, void* self) {
    (void)stream;
    (void)bytes;
    auto* s = static_cast<PulseOutputStream*>(self);
    if (s->fill()) {
        sem_post(&s->wake_);
    }
}

void PulseOutputStream::onLost(void* self) {
    auto* s = static_cast<PulseOutputStream*>(self);
    sem_post(&s->wake_);
    if (s->queue_ != nullptr) {
        s->forgetPending();
        s->queue_->streamLost();
    }
}

void PulseOutputStream::poke() {
    PulseContext::Lock lock(*context_);
    fill();
}

void PulseOutputStream::abort() {
    aborted_.store(true);
    sem_post(&wake_);
    context_->notify();  // a wait for the server's timing ends too
    if (queue_ != nullptr) {
        // Once the lock is ours no callback is taking a block, and later ones see aborted_.
        PulseContext::Lock lock(*context_);
        forgetPending();
        partialBytes_ = 0;
    }
}

void PulseOutputStream::resume() {
    if (!aborted_.load()) {
        return;
    }
    {
        PulseContext::Lock lock(*context_);
        forgetPending();
        partialBytes_ = 0;
        if (!lost()) {
            // Not waited for: what the server held is gone before anything written later.
            pa_operation* flushed =
                context_->lib().pa_stream_flush(stream_.get(), nullptr, nullptr);
            if (flushed != nullptr) {
                context_->lib().pa_operation_unref(flushed);
            }
        }
    }
    aborted_.store(false);
}

bool PulseOutputStream::lost() const {
    return stream_.lost();
}

std::int64_t PulseOutputStream::framesBuffered() {
    if (lost()) {
        return 0;  // nothing of a lost stream's plays any more
    }
    const PulseLib& lib = context_->lib();
    pa_usec_t latency = 0;
    int negative = 0;
    bool known = false;
    {
        PulseContext::Lock lock(*context_);
        known = lib.pa_stream_get_latency(stream_.get(), &latency, &negative) >= 0;
    }
    // The server's first timing comes a round trip after the stream opens (and again after a
    // flush): on a busy server a short sound's blocks have all been taken before that, and a
    // host that wrote its last block would be left to guess how long it still sounds.
    if (!known) {
        if (!awaitTiming()) {
            return -1;
        }
        PulseContext::Lock lock(*context_);
        if (lib.pa_stream_get_latency(stream_.get(), &latency, &negative) < 0) {
            return -1;
        }
    }
    return negative != 0 ? 0 : static_cast<std::int64_t>(latency * rate_ / 1000000);
}

bool PulseOutputStream::awaitTiming() {
    const PulseLib& lib = context_->lib();
    pa_operation* asked = nullptr;
    {
        PulseContext::Lock lock(*context_);
        if (lib.pa_threaded_mainloop_in_thread(context_->mainloop()) != 0) {
            return false;  // the answer comes on this very thread
        }
        answered_.store(false);
        asked = lib.pa_stream_update_timing_info(stream_.get(), &PulseOutputStream::onTiming, this);
    }
    if (asked == nullptr) {
        return false;
    }
    context_->waitUntil(std::chrono::steady_clock::now() + kTimingWait,
                        [this] { return answered_.load() || aborted_.load() || lost(); });
    PulseContext::Lock lock(*context_);
    const bool answered = answered_.load();
    if (!answered) {
        lib.pa_operation_cancel(asked);  // its callback is not called after this
    }
    lib.pa_operation_unref(asked);
    return answered;
}

void PulseOutputStream::onTiming(pa_stream* stream, int success, void* self) {
    (void)stream;
    auto* s = static_cast<PulseOutputStream*>(self);
    (void)success;  // a stream that cannot say fails pa_stream_get_latency again
    s->answered_.store(true);
    s->context_->notify();
}

}  // namespace platform
