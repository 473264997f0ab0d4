// How the cost grows with the number of handles: 1, 4, 16 and 64 playback handles and 1, 4 and
// 16 capture handles at once, 44.1 kHz 16-bit stereo in real time on the virtual card, each
// fed or drained as a host would. Prints whole-process CPU and thread wakeups (voluntary
// switches of every thread) per handle-second, and the heap each running handle holds. The
// goal: flat (or falling) per handle from 1 to 64.
//
//   qzv_bench_scaling [--short]
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "PacedOutput.h"
#include "ThreadSwitches.h"
#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"
#include "virtual/VirtualInput.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kPiece = 4096;

double processCpuMs() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Every thread's voluntary switches, the caller's included.
std::uint64_t wakeupsEverywhere() {
    struct rusage self;
    getrusage(RUSAGE_THREAD, &self);
    return qzvbench::switchesOfOtherThreads().voluntary + static_cast<std::uint64_t>(self.ru_nvcsw);
}

struct Cost {
    double cpuMs = 0;
    double wakeups = 0;
};

// Calls step() until `seconds` have passed and returns what the process spent meanwhile.
template <typename Step>
Cost measure(double seconds, Step step) {
    const double cpu = processCpuMs();
    const std::uint64_t wakeups = wakeupsEverywhere();
    const Clock::time_point end =
        Clock::now() + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
    while (Clock::now() < end) {
        step();
    }
    Cost c;
    c.cpuMs = processCpuMs() - cpu;
    c.wakeups = static_cast<double>(wakeupsEverywhere() - wakeups);
    return c;
}

void printRow(const char* kind, int handles, double seconds, const Cost& c, double heap,
              const char* note) {
    const double handleSeconds = handles * seconds;
    std::printf("| %s | %d | %.2f | %.0f | %.0f |%s\n", kind, handles, c.cpuMs / handleSeconds,
                c.wakeups / handleSeconds, heap, note);
}

void playback(int handles, double seconds) {
    static char piece[kPiece];
    const std::size_t before = mallinfo2().uordblks;
    std::vector<QZVAudioPlay*> plays;
    for (int i = 0; i < handles; ++i) {
        plays.push_back(QZVAudioPlay_create());
        QZVAudioPlay_init(plays.back(), 2, 44100, 16);
    }
    const double heap = static_cast<double>(mallinfo2().uordblks - before) / handles;
    // One host thread keeps every ring full, sleeping 23 ms once all are.
    const auto step = [&] {
        for (QZVAudioPlay* play : plays) {
            while (QZVAudioPlay_playData(play, piece, kPiece) == kPiece) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(23));
    };
    measure(0.5, step);
    const Cost c = measure(seconds, step);
    for (QZVAudioPlay* play : plays) {
        QZVAudioPlay_destroy(play);
    }
    printRow("playback", handles, seconds, c, heap, "");
}

std::atomic<std::uint64_t> gCaptured{0};

void countCaptured(void*, const void*, std::uint32_t bytes) {
    gCaptured.fetch_add(bytes, std::memory_order_relaxed);
}

void capture(int handles, double seconds, const Cost& idle) {
    const std::size_t before = mallinfo2().uordblks;
    std::vector<QZVAudioCapture*> captures;
    for (int i = 0; i < handles; ++i) {
        captures.push_back(QZVAudioCapture_create());
        QZVAudioCapture_init(captures.back(), 2, 44100, 16, countCaptured, nullptr);
    }
    const double heap = static_cast<double>(mallinfo2().uordblks - before) / handles;
    const auto step = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    measure(0.5, step);
    const std::uint64_t bytes = gCaptured.load();
    Cost c = measure(seconds, step);
    const double expected = 44100.0 * 4 * seconds * handles;
    for (QZVAudioCapture* handle : captures) {
        QZVAudioCapture_destroy(handle);
    }
    // The virtual input's own real-time thread stands for the hardware: its idle cost is not
    // ours.
    c.cpuMs -= idle.cpuMs;
    c.wakeups -= idle.wakeups;
    char note[64];
    std::snprintf(note, sizeof note, " %.0f %% of the audio delivered",
                  100.0 * static_cast<double>(gCaptured.load() - bytes) / expected);
    printRow("capture", handles, seconds, c, heap, note);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const double seconds = quick ? 1.0 : 4.0;
    std::printf(
        "Scaling on the virtual card in real time, 44.1 kHz 16-bit stereo, %.0f s each; "
        "whole-process CPU and wakeups (voluntary switches of every thread) per "
        "handle-second:\n\n",
        seconds);
    std::printf(
        "| kind | handles | CPU ms/handle-s | wakeups/handle-s | heap bytes/handle | "
        "notes\n|---|---|---|---|---|---|\n");
    platform::setDefaultOutput(std::make_shared<qzvbench::PacedOutput>());
    for (int handles : {1, 4, 16, 64}) {
        playback(handles, seconds);
    }
    platform::setDefaultOutput(nullptr);

    auto input = platform::VirtualInput::install();
    input->startRealTime();
    const Cost idle =
        measure(seconds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    for (int handles : {1, 4, 16}) {
        capture(handles, seconds, idle);
    }
    input->stopRealTime();
    input->uninstall();
    return 0;
}
