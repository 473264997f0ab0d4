#include "alsa/AlsaOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "alsa/AlsaQuietScope.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A device that takes nothing for this long, or for four buffers if that is longer, is gone
// (a sound server that hangs, a card that stopped interrupting).
constexpr std::uint32_t kMinStallMs = 2000;
// Error reports from poll in a row, without a frame moving, that mean the device is gone.
constexpr int kFailedWaitsForLoss = 3;

int stallMsFor(snd_pcm_uframes_t bufferFrames, std::uint32_t rate) {
    std::uint64_t bufferMs = rate == 0 ? 0 : std::uint64_t{bufferFrames} * 1000 / rate;
    return static_cast<int>(std::max<std::uint64_t>(kMinStallMs, 4 * bufferMs));
}

std::uint32_t millisecondsSince(Clock::time_point then) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
    return static_cast<std::uint32_t>(std::max<decltype(ms)>(0, ms));
}

}  // namespace

AlsaOutputStream::AlsaOutputStream(std::string device, std::unique_ptr<AlsaWakeup> wakeup,
                                   std::unique_ptr<AlsaPcm> pcm, const PcmFormat& format,
                                   snd_pcm_uframes_t periodFrames, unsigned periods,
                                   std::shared_ptr<AlsaStreamReport> report)
    : device_(std::move(device)),
      wakeup_(std::move(wakeup)),
      format_(format),
      frameBytes_(format.blockAlign()),
      periodFrames_(periodFrames),
      periods_(periods),
      stallMs_(stallMsFor(pcm->bufferFrames(), format.samplesPerSec)),
      report_(std::move(report)),
      pcm_(std::move(pcm)) {}

AlsaOutputStream::~AlsaOutputStream() {
    {
        std::lock_guard<std::mutex> lock(healLock_);
        quit_ = true;
    }
    healChanged_.notify_all();
    if (healer_.joinable()) {
        healer_.join();
    }
}

bool AlsaOutputStream::write(const std::uint8_t* data, std::uint32_t bytes) {
    writing_.store(true);
    if (aborted_.load()) {
        writing_.store(false);
        return false;
    }
    bool played = false;
    if (pcm_ != nullptr || takeHealed()) {
        AlsaQuietScope quiet;
        played = playBlock(data, bytes);
    }
    if (!played && lost_.load()) {
        pace(bytes);
    }
    writing_.store(false);
    return played;
}

bool AlsaOutputStream::playBlock(const std::uint8_t* data, std::uint32_t bytes) {
    if (partialBytes_ > 0) {
        std::uint32_t n = std::min(frameBytes_ - partialBytes_, bytes);
        std::memcpy(partial_ + partialBytes_, data, n);
        partialBytes_ += n;
        data += n;
        bytes -= n;
        if (partialBytes_ < frameBytes_) {
            return true;
        }
        if (!writeFrames(partial_, 1)) {
            return false;
        }
        partialBytes_ = 0;
    }
    snd_pcm_uframes_t frames = bytes / frameBytes_;
    if (!writeFrames(data, frames)) {
        return false;
    }
    std::uint32_t whole = static_cast<std::uint32_t>(frames) * frameBytes_;
    partialBytes_ = bytes - whole;
    std::memcpy(partial_, data + whole, partialBytes_);
    return true;
}

bool AlsaOutputStream::writeFrames(const std::uint8_t* data, snd_pcm_uframes_t frames) {
    snd_pcm_t* pcm = pcm_->handle();
    while (frames > 0) {
        if (aborted_.load()) {
            return false;
        }
        snd_pcm_sframes_t r = snd_pcm_writei(pcm, data, frames);
        if (r > 0) {
            data += static_cast<std::size_t>(r) * frameBytes_;
            frames -= static_cast<snd_pcm_uframes_t>(r);
            failedWaits_ = 0;
            continue;
        }
        if (r == 0 || r == -EAGAIN) {
            switch (pcm_->wait(stallMs_)) {
                case AlsaPcm::WaitResult::ready:
                    continue;
                case AlsaPcm::WaitResult::woken:
                    return false;
                case AlsaPcm::WaitResult::failed:
                    // An xrun also shows as an error here; the next write tells which.
                    if (++failedWaits_ < kFailedWaitsForLoss) {
                        continue;
                    }
                    break;
                case AlsaPcm::WaitResult::timedOut:
                    break;
            }
            lose();
            return false;
        }
        if (r == -EPIPE || r == -ESTRPIPE || r == -EINTR) {
            // Underrun (the host paused, or the completion thread was late), suspend or a
            // signal: start again where we are, without a word.
            if (snd_pcm_recover(pcm, static_cast<int>(r), 1) == 0) {
                if (r == -EPIPE) {
                    report_->xruns.fetch_add(1, std::memory_order_relaxed);
                }
                continue;
            }
        }
        lose();  // -ENODEV, -EIO, -EBADFD, a server gone: this PCM plays nothing more
        return false;
    }
    return true;
}

void AlsaOutputStream::lose() {
    lost_.store(true);
    lostAt_ = Clock::now();
    partialBytes_ = 0;
    failedWaits_ = 0;
    report_->losses.fetch_add(1, std::memory_order_relaxed);
    report_->away.store(1);
    {
        std::lock_guard<std::mutex> lock(healLock_);
        lostPcm_ = std::move(pcm_);
        reopen_ = true;
        if (!healer_.joinable()) {
            try {
                healer_ = std::thread([this] { heal(); });
            } catch (...) {
                // No thread to be had: the stream stays lost, and paced, until it is closed.
            }
        }
    }
    healChanged_.notify_all();
}

bool AlsaOutputStream::takeHealed() {
    if (!healed_.load()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(healLock_);
        pcm_ = std::move(ready_);
        healed_.store(false);
    }
    if (pcm_ == nullptr) {
        return false;
    }
    lost_.store(false);
    report_->periodFrames.store(static_cast<std::uint32_t>(pcm_->periodFrames()));
    report_->bufferFrames.store(static_cast<std::uint32_t>(pcm_->bufferFrames()));
    report_->lastOutageMs.store(millisecondsSince(lostAt_));
    report_->recoveries.fetch_add(1, std::memory_order_relaxed);
    report_->away.store(0);
    return true;
}

void AlsaOutputStream::pace(std::uint32_t bytes) {
    const Clock::time_point now = Clock::now();
    if (pacedUntil_ < now) {
        pacedUntil_ = now;  // an underrun of the host's: go on from now
    }
    const std::uint64_t rate = std::max<std::uint64_t>(1, format_.bytesPerSec());
    pacedUntil_ += std::chrono::microseconds(std::uint64_t{bytes} * 1000000 / rate);
    report_->lostBytes.fetch_add(bytes, std::memory_order_relaxed);
    while (!aborted_.load()) {
        const auto left = pacedUntil_ - Clock::now();
        if (left <= Clock::duration::zero()) {
            break;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (wakeup_->waitFor(static_cast<int>(ms))) {
            break;  // aborted
        }
    }
}

void AlsaOutputStream::heal() {
    std::unique_lock<std::mutex> lock(healLock_);
    for (;;) {
        healChanged_.wait(lock, [this] { return quit_ || lostPcm_ || (reopen_ && !ready_); });
        if (lostPcm_ != nullptr) {
            // Closing may wait until a stopped server answers again.
            std::unique_ptr<AlsaPcm> lost = std::move(lostPcm_);
            lock.unlock();
            lost.reset();
            lock.lock();
            continue;
        }
        if (quit_) {
            return;
        }
        lock.unlock();
        std::unique_ptr<AlsaPcm> pcm;
        const AlsaPcm::OpenResult opened =
            AlsaPcm::open(device_, SND_PCM_STREAM_PLAYBACK, format_, periodFrames_, periods_,
                          wakeup_->fd(), &pcm);
        lock.lock();
        if (opened == AlsaPcm::OpenResult::ok) {
            ready_ = std::move(pcm);
            reopen_ = false;
            healed_.store(true);
            continue;
        }
        healChanged_.wait_for(lock, kReopenEvery, [this] { return quit_; });
    }
}

void AlsaOutputStream::abort() {
    aborted_.store(true);
    wakeup_->raise();
}

void AlsaOutputStream::resume() {
    if (!aborted_.load()) {
        return;
    }
    // The writer leaves alsa-lib promptly once woken, and writes after abort() do not enter
    // it; only then is the PCM ours to drop, which waits on the device.
    while (writing_.load()) {
        std::this_thread::yield();
    }
    partialBytes_ = 0;
    pacedUntil_ = {};  // what was dropped no longer delays what comes next
    if (pcm_ != nullptr) {
        AlsaQuietScope quiet;
        snd_pcm_drop(pcm_->handle());
        snd_pcm_prepare(pcm_->handle());
    }
    wakeup_->clear();
    aborted_.store(false);
}

std::int64_t AlsaOutputStream::framesBuffered() {
    if (pcm_ == nullptr) {
        return 0;  // lost: its blocks are paced in real time and nothing waits behind them
    }
    // What ALSA says is queued ahead of the speaker: its buffer, and behind a sound server's
    // plugin the server's latency too.
    AlsaQuietScope quiet;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_->handle(), &delay) < 0) {
        return -1;
    }
    return std::max<snd_pcm_sframes_t>(delay, 0);
}

void AlsaOutputStream::setVolume(std::uint32_t volume) {
    report_->volume.store(volume, std::memory_order_relaxed);
}

}  // namespace platform
