// How long a sound takes from QZVAudioPlay_playData to the capture callback on a real device
// (in CI a sound server whose default source is the monitor of its default sink), with the
// ring empty and with the ring kept full, beside what the ring and the ALSA periods account
// for; and, heard by the same capture, plain alsa-lib's snd_pcm_writei of 1024 frames into
// a buffer of four periods, run dry and kept full. Prints figures and ratios; it never fails
// on them.
//
//   qzv_bench_alsa_latency            (needs a card or sound server on ALSA's default PCM)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "alsa/AlsaInputEndpoint.h"
#include "alsa/AlsaLib.h"
#include "alsa/AlsaOutputEndpoint.h"
#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRing = 7;  // blocks of 4096 bytes queued at most
constexpr int kTrials = 5;

// Watches the capture for the first loud sample after it is armed; notes when its chunk came.
class ClickWatch {
  public:
    void arm() {
        std::lock_guard<std::mutex> g(lock_);
        heard_ = false;
        armed_ = true;
    }
    bool heardBy(Clock::time_point deadline, Clock::time_point* at) {
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> g(lock_);
                if (heard_) {
                    *at = when_;
                    return true;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    static void callback(void* self, const void* data, std::uint32_t bytes) {
        static_cast<ClickWatch*>(self)->look(static_cast<const std::int16_t*>(data), bytes / 2);
    }

  private:
    void look(const std::int16_t* s, std::uint32_t n) {
        std::lock_guard<std::mutex> g(lock_);
        if (!armed_ || heard_) {
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (std::abs(s[i]) > 8000) {
                heard_ = true;
                when_ = Clock::now();
                return;
            }
        }
    }
    std::mutex lock_;
    bool armed_ = false;
    bool heard_ = false;
    Clock::time_point when_{};
};

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pushes one block, retrying while the ring is full; the time it was queued.
Clock::time_point pushBlock(QZVAudioPlay* play, const std::vector<std::uint8_t>& block) {
    while (QZVAudioPlay_playData(play, block.data(), 4096) == 0) {
        std::this_thread::sleep_for(200us);
    }
    return Clock::now();
}

void measure(std::int32_t channels, std::int32_t rate) {
    const std::int32_t bytesPerSec = channels * rate * 2;
    QZVAudioPlay* play = QZVAudioPlay_create();
    QZVAudioCapture* capture = QZVAudioCapture_create();
    ClickWatch watch;
    if (QZVAudioCapture_init(capture, 2, 48000, 16, ClickWatch::callback, &watch) != 0 ||
        QZVAudioPlay_init(play, channels, rate, 16) != 0) {
        std::printf("%d ch %d Hz: no device\n", channels, rate);
        QZVAudioPlay_destroy(play);
        QZVAudioCapture_destroy(capture);
        return;
    }
    auto* out = dynamic_cast<platform::AlsaOutputEndpoint*>(platform::defaultOutput().get());
    auto* in = dynamic_cast<platform::AlsaInputEndpoint*>(platform::defaultInput().get());

    std::vector<std::uint8_t> silence(4096, 0);
    std::vector<std::uint8_t> click(4096, 0);
    for (std::size_t i = 0; i + 1 < click.size(); i += 2) {
        // A loud square wave (+-0x6000, a few hundred hertz): never mistaken for silence.
        const std::int16_t v = (i / 64) % 2 ? 0x6000 : -0x6000;
        click[i] = static_cast<std::uint8_t>(v & 0xFF);
        click[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }

    // A fresh server's monitor is silent for a while: click until one comes back.
    Clock::time_point heard;
    for (int i = 0; i < 40; ++i) {
        watch.arm();
        pushBlock(play, click);
        if (watch.heardBy(Clock::now() + 250ms, &heard)) {
            break;
        }
    }

    std::vector<double> empty, full;
    for (int t = 0; t < kTrials; ++t) {
        // Ring empty: let everything play out (an underrun), then one click.
        std::this_thread::sleep_for(400ms +
                                    std::chrono::milliseconds(kRing * 4096 * 1000 / bytesPerSec));
        watch.arm();
        Clock::time_point queued = pushBlock(play, click);
        if (watch.heardBy(queued + 3s, &heard)) {
            empty.push_back(std::chrono::duration<double, std::milli>(heard - queued).count());
        }
        // Ring full: keep it topped up with silence, then the click goes in behind seven blocks.
        for (int i = 0; i < 4 * kRing; ++i) {
            pushBlock(play, silence);
        }
        watch.arm();
        queued = pushBlock(play, click);
        for (int i = 0; i < 2 * kRing; ++i) {
            pushBlock(play, silence);
        }
        if (watch.heardBy(queued + 3s, &heard)) {
            full.push_back(std::chrono::duration<double, std::milli>(heard - queued).count());
        }
    }
    QZVAudioPlay_deinit(play);
    QZVAudioCapture_deinit(capture);

    const double ringMs = 1000.0 * kRing * 4096 / bytesPerSec;
    double outBufferMs = 0, outPeriodMs = 0, inPeriodMs = 0;
    if (out != nullptr) {
        outBufferMs = 1000.0 * out->report().bufferFrames.load() / rate;
        outPeriodMs = 1000.0 * out->report().periodFrames.load() / rate;
    }
    if (in != nullptr) {
        inPeriodMs = 1000.0 * in->report().periodFrames.load() / 48000;
    }
    // Behind a full ring a sound waits for the seven blocks ahead of it and for what ALSA
    // already holds; with the ring empty only for the way through the device and back.
    const double e = median(empty), f = median(full);
    const double predicted = ringMs + outBufferMs;
    std::printf(
        "%d ch %d Hz 16-bit: ring %.1f ms (7 blocks), ALSA output buffer %.1f ms "
        "(periods of %.1f ms), ALSA capture period %.1f ms\n",
        channels, rate, ringMs, outBufferMs, outPeriodMs, inPeriodMs);
    std::printf(
        "  playData -> callback, median of %zu/%zu: ring empty %.1f ms; ring full %.1f ms"
        " against ring + ALSA buffer %.1f ms: ratio %.2f\n",
        empty.size(), full.size(), e, f, predicted, predicted > 0 ? f / predicted : 0);
    QZVAudioPlay_destroy(play);
    QZVAudioCapture_destroy(capture);
}

}  // namespace

// The loop a user writes on plain alsa-lib (bench/peers/AlsaPeer.c's geometry), its click
// heard by the library's capture as the library's is.
void measureAlsaLib() {
    constexpr snd_pcm_uframes_t kPeriod = 1024;
    snd_pcm_t* pcm = nullptr;
    QZVAudioCapture* capture = QZVAudioCapture_create();
    ClickWatch watch;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_uframes_t period = kPeriod, buffer = 4 * kPeriod;
    unsigned rate = 44100;
    bool ready = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) == 0 &&
                 snd_pcm_hw_params_malloc(&hw) == 0;
    if (ready) {
        snd_pcm_hw_params_any(pcm, hw);
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
        snd_pcm_hw_params_set_channels(pcm, hw, 2);
        snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
        ready = snd_pcm_hw_params(pcm, hw) == 0;
    }
    snd_pcm_hw_params_free(hw);
    if (!ready || QZVAudioCapture_init(capture, 2, 48000, 16, ClickWatch::callback, &watch) != 0) {
        std::printf("plain alsa-lib: no device\n");
        if (pcm != nullptr) {
            snd_pcm_close(pcm);
        }
        QZVAudioCapture_destroy(capture);
        return;
    }
    std::vector<std::int16_t> silence(2 * kPeriod, 0), click(2 * kPeriod, 0);
    for (std::size_t i = 0; i < click.size(); ++i) {
        click[i] = (i / 32) % 2 ? 0x6000 : -0x6000;  // the library's click, frame for frame
    }
    // Writes one period, recovering from a run dry; the time it was queued.
    auto write = [&](const std::vector<std::int16_t>& block) {
        snd_pcm_uframes_t done = 0;
        while (done < kPeriod) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, block.data() + 2 * done, kPeriod - done);
            if (n < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                    break;
                }
                continue;
            }
            done += static_cast<snd_pcm_uframes_t>(n);
        }
        return Clock::now();
    };
    Clock::time_point heard;
    for (int i = 0; i < 40; ++i) {
        watch.arm();
        write(click);
        if (watch.heardBy(Clock::now() + 250ms, &heard)) {
            break;
        }
    }
    const double bufferMs = 1000.0 * static_cast<double>(buffer) / rate;
    std::vector<double> empty, full;
    for (int t = 0; t < kTrials; ++t) {
        std::this_thread::sleep_for(400ms + std::chrono::milliseconds(static_cast<int>(bufferMs)));
        watch.arm();
        Clock::time_point queued = write(click);
        if (watch.heardBy(queued + 3s, &heard)) {
            empty.push_back(std::chrono::duration<double, std::milli>(heard - queued).count());
        }
        for (int i = 0; i < 16; ++i) {
            write(silence);
        }
        watch.arm();
        queued = write(click);
        for (int i = 0; i < 8; ++i) {
            write(silence);
        }
        if (watch.heardBy(queued + 3s, &heard)) {
            full.push_back(std::chrono::duration<double, std::milli>(heard - queued).count());
        }
    }
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    QZVAudioCapture_deinit(capture);
    QZVAudioCapture_destroy(capture);
    std::printf(
        "plain alsa-lib, 2 ch %u Hz 16-bit, snd_pcm_writei of %lu frames into a buffer of %.1f ms\n"
        "  snd_pcm_writei -> callback, median of %zu/%zu: buffer empty %.1f ms; buffer full %.1f "
        "ms\n",
        rate, static_cast<unsigned long>(period), bufferMs, empty.size(), full.size(),
        median(empty), median(full));
}

int main() {
    measure(2, 44100);
    measureAlsaLib();
    measure(2, 48000);
    measure(1, 22050);
    snd_config_update_free_global();
    return 0;
}
