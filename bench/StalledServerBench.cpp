// How long the exports take with the sound server stopped (SIGSTOP), as a hung server would
// be: each call's longest over several rounds, beside the time it is allowed. Prints figures
// and ratios; it never fails on them. The server goes on (SIGCONT) between rounds and at the
// end.
//
//   qzv_bench_stalled_server PID     (PID: the sound server behind ALSA's default PCM)
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "qzvaudio.h"
#include "winapi/KernelControl.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 5;

struct Call {
    const char* name;
    double allowedMs;
    double longestMs = 0;
};

template <typename Body>
void timeCall(Call& call, Body body) {
    const auto begun = Clock::now();
    body();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    call.longestMs = std::max(call.longestMs, ms);
}

void noCallback(void*, const void*, std::uint32_t) {}

bool pushFor(QZVAudioPlay* play, std::chrono::milliseconds span) {
    static const std::vector<char> silence(4096, 0);
    const auto until = Clock::now() + span;
    bool any = false;
    while (Clock::now() < until) {
        any = QZVAudioPlay_playData(play, silence.data(), 4096) == 4096 || any;
        std::this_thread::sleep_for(5ms);
    }
    return any;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: %s PID  (the sound server's)\n", argv[0]);
        return 2;
    }
    const pid_t server = static_cast<pid_t>(std::atoi(argv[1]));
    Call calls[] = {
        {"QZVAudioPlay_init (-1)", 2000},
        {"QZVAudioPlay_deinit", 250},
        {"QZVAudioPlay_destroy", 250},
        {"QZVAudioCapture_deinit", 1000},
        {"QZVAudioCapture_init", 2000},
        {"QZVAudioCapture_destroy", 1000},
        // Again on a running handle: playback's close is within its open's two seconds;
        // capture's release of the old device comes before its open's.
        {"QZVAudioPlay_init, running", 2000},
        {"QZVAudioCapture_init, running", 3000},
    };
    for (int round = 0; round < kRounds; ++round) {
        QZVAudioPlay* play = QZVAudioPlay_create();
        QZVAudioPlay* other = QZVAudioPlay_create();
        QZVAudioCapture* capture = QZVAudioCapture_create();
        if (QZVAudioPlay_init(play, 2, 44100, 16) != 0 || QZVAudioPlay_init(other, 2, 44100, 16) ||
            QZVAudioCapture_init(capture, 1, 16000, 16, noCallback, nullptr) != 0 ||
            !pushFor(play, 300ms)) {
            std::fprintf(stderr, "no sound server answers on ALSA's default PCM\n");
            return 1;
        }
        pushFor(other, 100ms);
        ::kill(server, SIGSTOP);
        pushFor(play, 500ms);
        // The first open on the stopped server waits for it; later ones know it hangs.
        QZVAudioPlay* fresh = QZVAudioPlay_create();
        timeCall(calls[0], [&] { QZVAudioPlay_init(fresh, 2, 44100, 16); });
        QZVAudioPlay_destroy(fresh);
        timeCall(calls[6], [&] { QZVAudioPlay_init(other, 2, 44100, 16); });
        timeCall(calls[1], [&] { QZVAudioPlay_deinit(play); });
        timeCall(calls[2], [&] { QZVAudioPlay_destroy(other); });
        timeCall(calls[7],
                 [&] { QZVAudioCapture_init(capture, 1, 16000, 16, noCallback, nullptr); });
        timeCall(calls[3], [&] { QZVAudioCapture_deinit(capture); });
        timeCall(calls[4],
                 [&] { QZVAudioCapture_init(capture, 1, 16000, 16, noCallback, nullptr); });
        timeCall(calls[5], [&] { QZVAudioCapture_destroy(capture); });
        QZVAudioPlay_destroy(play);
        ::kill(server, SIGCONT);
        // What was left to the server is closed once it answers.
        const auto until = Clock::now() + 10s;
        while (platform::kernel::openHandles().threads > 0 && Clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        if (platform::kernel::openHandles().threads > 0) {
            std::fprintf(stderr, "calls left to the server did not end once it went on\n");
            return 1;
        }
    }
    double longest = 0;
    std::printf("%d rounds with the sound server stopped (SIGSTOP):\n", kRounds);
    for (const Call& call : calls) {
        std::printf("  %-26s longest %7.1f ms  allowed %6.0f ms  ratio %.2f\n", call.name,
                    call.longestMs, call.allowedMs, call.longestMs / call.allowedMs);
        longest = std::max(longest, call.longestMs);
    }
    std::printf("longest call: %.1f ms\n", longest);
    return 0;
}
