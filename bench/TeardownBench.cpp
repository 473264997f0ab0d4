// Start-up and teardown: the time of init and of deinit for each kind of handle, median and
// worst over 50 rounds, on the virtual card (capture with data flowing and with no device at
// all) and on the default device, beside plain alsa-lib's open and close of the same streams.
//
//   qzv_bench_teardown [--short]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "PacedOutput.h"
#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"
#include "virtual/VirtualInput.h"

#if QZV_WITH_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Stays at zero for both fields when there are no samples.
struct Spread {
    double median = 0;
    double worst = 0;
};

// Works on its own copy, so the caller's samples keep their order. The median is the element at
// size / 2, which for an even count is the upper of the two middle values: 50 rounds give the 26th
// smallest.
Spread spread(std::vector<double> v) {
    Spread s;
    if (!v.empty()) {
        std::sort(v.begin(), v.end());
        s.median = v[v.size() / 2];
        s.worst = v.back();
    }
    return s;
}

void printRow(const char* what, const std::vector<double>& opens,
              const std::vector<double>& closes) {
    const Spread o = spread(opens);
    const Spread c = spread(closes);
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", what, o.median, o.worst, c.median, c.worst);
}

void countNothing(void*, const void*, std::uint32_t) {}

// Rounds of open, a pause with the stream running, close.
void rounds(const char* what, int count, std::chrono::milliseconds running,
            const std::function<bool()>& open, const std::function<void()>& close) {
    // Times are kept per round and reduced only at the end, by printRow, so no printing falls
    // between the timed calls.
    std::vector<double> opens;
    std::vector<double> closes;
    for (int i = 0; i < count; ++i) {
        Clock::time_point t = Clock::now();
        const bool opened = open();
        opens.push_back(msSince(t));
        std::this_thread::sleep_for(running);
        t = Clock::now();
        close();
        closes.push_back(msSince(t));
        // Checked only after close has run, so whatever a failed open left behind is released
        // first. One failure ends the series with a single row in place of the figures, and the
        // times taken so far are dropped.
        if (!opened) {
            std::printf("| %s | did not open | | | |\n", what);
            return;
        }
    }
    printRow(what, opens, closes);
}

// One handle serves all the rounds. Its create and destroy lie outside the timed calls, so the
// rows show init and deinit alone.
void playbackRounds(const char* what, int count) {
    static char piece[4096];
    QZVAudioPlay* play = QZVAudioPlay_create();
    rounds(
        what, count, std::chrono::milliseconds(30),
        [&] {
            const bool ok = QZVAudioPlay_init(play, 2, 44100, 16) == 0;
            // Counts towards the open time, as the first write does in alsaRounds. The 4096 bytes
            // are 1024 stereo 16-bit frames, about 23 ms of sound. Its result does not affect
            // whether the round counts as opened.
            QZVAudioPlay_playData(play, piece, sizeof piece);
            return ok;
        },
        [&] { QZVAudioPlay_deinit(play); });
    QZVAudioPlay_destroy(play);
}

void captureRounds(const char* what, int count) {
    QZVAudioCapture* capture = QZVAudioCapture_create();
    rounds(
        what, count, std::chrono::milliseconds(30),
        [&] { return QZVAudioCapture_init(capture, 2, 44100, 16, countNothing, nullptr) == 0; },
        [&] { QZVAudioCapture_deinit(capture); });
    QZVAudioCapture_destroy(capture);
}

#if QZV_WITH_ALSA
void alsaRounds(const char* what, snd_pcm_stream_t direction, int count) {
    // Shared by the two lambdas through their reference captures: open sets it and close clears
    // it, so each round starts from null.
    snd_pcm_t* pcm = nullptr;
    static short silence[1024 * 2];
    rounds(
        what, count, std::chrono::milliseconds(30),
        [&] {
            if (snd_pcm_open(&pcm, "default", direction, 0) < 0) {
                pcm = nullptr;
                return false;
            }
            if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                   44100, 1, 100000) < 0) {
                // The PCM stays open here and non-null; the close lambda frees it, because rounds
                // calls close even after a failed open.
                return false;
            }
            if (direction == SND_PCM_STREAM_PLAYBACK) {
                // 1024 frames of two 16-bit channels are 4096 bytes, the same amount
                // playbackRounds writes.
                snd_pcm_writei(pcm, silence, 1024);
            } else {
                // Capture has no first write to set it going, and nothing here reads from it, so
                // it is started by hand.
                snd_pcm_start(pcm);
            }
            return true;
        },
        [&] {
            if (pcm != nullptr) {
                // Discards what is still queued instead of playing it out, so the close time does
                // not include the remaining audio.
                snd_pcm_drop(pcm);
                snd_pcm_close(pcm);
                pcm = nullptr;
            }
        });
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int count = quick ? 5 : 50;
    std::printf("Init and deinit, %d rounds each, a stream running 30 ms between them; ms:\n\n",
                count);
    std::printf(
        "| what | open median | open worst | close median | close worst |\n"
        "|---|---|---|---|---|\n");

    // Installed before the handle is initialised and replaced by null before the default-device
    // rows, which must not run on the virtual output.
    platform::setDefaultOutput(std::make_shared<qzvbench::PacedOutput>());
    playbackRounds("qzvaudio playback, virtual output", count);
    platform::setDefaultOutput(nullptr);

    auto input = platform::VirtualInput::install();
    input->startRealTime();
    captureRounds("qzvaudio capture, virtual input, data flowing", count);
    // The virtual input stays installed and is only marked absent, so this row times init and
    // deinit without a device.
    input->setPresent(false);
    captureRounds("qzvaudio capture, no capture device", count);
    input->stopRealTime();
    input->uninstall();

    playbackRounds("qzvaudio playback, default device", count);
    captureRounds("qzvaudio capture, default device", count);
#if QZV_WITH_ALSA
    alsaRounds("plain alsa-lib playback, default device", SND_PCM_STREAM_PLAYBACK, count);
    alsaRounds("plain alsa-lib capture, default device", SND_PCM_STREAM_CAPTURE, count);
#endif
    return 0;
}
