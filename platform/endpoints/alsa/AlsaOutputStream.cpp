#include "alsa/AlsaOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "alsa/AlsaQuietScope.h"

namespace platform {

namespace {

// A device that takes nothing for this long is asked again; it is not given up for that: a
// Windows device holds its block too until it plays or is reset.
constexpr int kWaitMs = 1000;
// Error reports from poll in a row, without a frame moving, that mean the device is gone.
constexpr int kFailedWaitsForLoss = 3;

}  // namespace

AlsaOutputStream::AlsaOutputStream(std::unique_ptr<AlsaWakeup> wakeup, std::unique_ptr<AlsaPcm> pcm,
                                   const PcmFormat& format,
                                   std::shared_ptr<AlsaStreamReport> report)
    : wakeup_(std::move(wakeup)),
      frameBytes_(format.blockAlign()),
      report_(std::move(report)),
      pcm_(std::move(pcm)) {}

bool AlsaOutputStream::write(const std::uint8_t* data, std::uint32_t bytes) {
    writing_.store(true);
    bool played = false;
    if (!aborted_.load() && !lost_.load()) {
        AlsaQuietScope quiet;
        if (dropped_.exchange(false)) {
            snd_pcm_prepare(pcm_->handle());  // a failure shows in the write that follows
        }
        played = playBlock(data, bytes);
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
            switch (pcm_->wait(kWaitMs)) {
                case AlsaPcm::WaitResult::ready:
                case AlsaPcm::WaitResult::timedOut:
                    continue;
                case AlsaPcm::WaitResult::woken:
                    return false;
                case AlsaPcm::WaitResult::failed:
                    // An xrun also shows as an error here; the next write tells which.
                    if (++failedWaits_ < kFailedWaitsForLoss) {
                        continue;
                    }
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
    partialBytes_ = 0;
    failedWaits_ = 0;
    report_->losses.fetch_add(1, std::memory_order_relaxed);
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
    if (!lost_.load()) {
        AlsaQuietScope quiet;
        snd_pcm_drop(pcm_->handle());
        dropped_.store(true);
    }
    wakeup_->clear();
    aborted_.store(false);
}

std::int64_t AlsaOutputStream::framesBuffered() {
    if (lost_.load() || dropped_.load()) {
        return 0;  // nothing of a lost device's plays any more, nor what a reset dropped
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
