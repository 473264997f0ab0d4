#include "alsa/AlsaInputStream.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "alsa/AlsaQuietScope.h"

namespace platform {

namespace {

constexpr std::uint32_t kMinStallMs = 2000;
constexpr int kFailedWaitsForLoss = 3;

}  // namespace

AlsaInputStream::AlsaInputStream(std::unique_ptr<AlsaWakeup> wakeup, std::unique_ptr<AlsaPcm> pcm,
                                 CaptureTarget* target, std::uint32_t frameBytes,
                                 std::uint32_t rate, std::uint8_t silence,
                                 std::shared_ptr<AlsaStreamReport> report)
    : wakeup_(std::move(wakeup)),
      pcm_(std::move(pcm)),
      target_(target),
      frameBytes_(frameBytes),
      stallMs_(static_cast<int>(std::max<std::uint64_t>(
          kMinStallMs, rate == 0 ? 0 : 4 * std::uint64_t{pcm_->bufferFrames()} * 1000 / rate))),
      report_(std::move(report)),
      // A device that reads without writing (ALSA's null) leaves what the buffer held:
      // silence, which for 8-bit samples is 0x80.
      buffer_(static_cast<std::size_t>(pcm_->bufferFrames()) * frameBytes, silence) {}

AlsaInputStream::~AlsaInputStream() {
    stop();
}

EndpointResult AlsaInputStream::start() {
    if (reader_.joinable()) {
        return EndpointResult::Ok;
    }
    if (lost_.load()) {
        return EndpointResult::NoDevice;
    }
    {
        AlsaQuietScope quiet;
        snd_pcm_t* pcm = pcm_->handle();
        if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm) < 0) {
            return EndpointResult::NoDevice;
        }
        if (snd_pcm_start(pcm) < 0) {
            return EndpointResult::NoDevice;
        }
    }
    wakeup_->clear();
    stopping_.store(false);
    reader_ = std::thread([this] { run(); });
    return EndpointResult::Ok;
}

void AlsaInputStream::stop() {
    if (!reader_.joinable()) {
        return;
    }
    stopping_.store(true);
    wakeup_->raise();
    reader_.join();
    AlsaQuietScope quiet;
    snd_pcm_drop(pcm_->handle());
}

void AlsaInputStream::run() {
    AlsaQuietScope quiet;
    snd_pcm_t* pcm = pcm_->handle();
    const snd_pcm_uframes_t capacity = buffer_.size() / frameBytes_;
    int failedWaits = 0;
    while (!stopping_.load()) {
        // Everything there is, never less: PulseAudio's plugin keeps a fragment it has read
        // only partly locked in shared memory across calls, and when the server dies the
        // client library waits for that lock under its own mutex, which the next read needs.
        snd_pcm_sframes_t r = snd_pcm_avail_update(pcm);
        if (r > 0) {
            r = snd_pcm_readi(pcm, buffer_.data(),
                              std::min(static_cast<snd_pcm_uframes_t>(r), capacity));
        }
        if (r > 0) {
            failedWaits = 0;
            target_->push(buffer_.data(), static_cast<std::uint32_t>(r) * frameBytes_);
            continue;
        }
        if (r == 0 || r == -EAGAIN) {
            AlsaPcm::WaitResult w = pcm_->wait(stallMs_);
            if (w == AlsaPcm::WaitResult::ready || w == AlsaPcm::WaitResult::woken) {
                continue;  // woken: the loop condition sees stopping_
            }
            if (w == AlsaPcm::WaitResult::failed && ++failedWaits < kFailedWaitsForLoss) {
                continue;  // an overrun also shows as an error here; the next read tells
            }
        } else if (r == -EPIPE || r == -ESTRPIPE || r == -EINTR) {
            // Overrun (we were late), suspend or a signal: what was lost is lost; go on.
            if (snd_pcm_recover(pcm, static_cast<int>(r), 1) == 0 &&
                (snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING || snd_pcm_start(pcm) == 0)) {
                if (r == -EPIPE) {
                    report_->xruns.fetch_add(1, std::memory_order_relaxed);
                }
                continue;
            }
        }
        // The device is gone: push nothing more, so the capture cursor stops.
        lost_.store(true);
        report_->losses.fetch_add(1, std::memory_order_relaxed);
        return;
    }
}

}  // namespace platform
