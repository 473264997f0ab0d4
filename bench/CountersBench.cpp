// What the design promises, counted in steady state on the default device (ALSA's default
// PCM: the sound server that bench/run starts), for one handle of each kind at 44.1 kHz
// 16-bit stereo:
// - heap allocations per playData on the caller's thread, and per block or chunk on every
//   other thread (an interposed counting allocator; goal 0);
// - context switches and wakeups (voluntary switches) per block or chunk, summed over every
//   thread but the host's (goal: at most one per 4096-byte block, one per chunk);
// - heap allocations per playData on the caller's thread across a loss: a virtual output
//   whose clock never moves, found lost, reopened, on trial and lost again (goal 0);
// - a push with free slots against a memcpy of its 4096 bytes (goal: at most 2x);
// - whether every callback's pointer lies inside one capture buffer of sixteen chunks;
// - on the virtual input, from the notification to the callback, p50 and p99, against a
//   bare condition-variable wake in the same run (goal: p99 within 1.2x).
//
//   qzv_bench_counters [--short] [--virtual]   (--virtual: on the virtual card instead)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CountingAllocator.h"
#include "PacedOutput.h"
#include "ThreadSwitches.h"
#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"
#include "testing/ReaderBarrier.h"
#include "virtual/VirtualInput.h"
#include "virtual/VirtualOutput.h"

namespace {

using Clock = std::chrono::steady_clock;
using qzvbench::allocationsEverywhere;
using qzvbench::allocationsOnThisThread;

constexpr std::int32_t kPiece = 4096;
constexpr std::uint32_t kChunk = 1600;  // 44.1 kHz 16-bit stereo
constexpr std::uint32_t kBufferBytes = 16 * kChunk;

double nanosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Snapshots of what the other threads did: every allocation of this thread, the snapshots'
// own reads of /proc included, is taken out.
struct Window {
    std::uint64_t allocations = 0;  // on every thread but this one
    qzvbench::Switches switches;
};

Window windowStart() {
    Window w;
    w.switches = qzvbench::switchesOfOtherThreads();
    w.allocations = allocationsEverywhere() - allocationsOnThisThread();
    return w;
}

Window windowSince(const Window& start) {
    Window w;
    const qzvbench::Switches now = qzvbench::switchesOfOtherThreads();
    w.allocations = allocationsEverywhere() - allocationsOnThisThread() - start.allocations;
    w.switches.voluntary = now.voluntary - start.switches.voluntary;
    w.switches.involuntary = now.involuntary - start.switches.involuntary;
    w.switches.threads = now.threads;
    return w;
}

double memcpyNanos() {
    static char from[kPiece];
    static char to[kPiece];
    std::vector<double> times;
    for (int i = 0; i < 20000; ++i) {
        from[i % kPiece] = static_cast<char>(i);
        const Clock::time_point start = Clock::now();
        std::memcpy(to, from, kPiece);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        times.push_back(nanosSince(start));
    }
    return percentile(times, 0.5);
}

bool playback(double seconds) {
    static char piece[kPiece];
    QZVAudioPlay* play = QZVAudioPlay_create();
    if (QZVAudioPlay_init(play, 2, 44100, 16) != 0) {
        std::printf("playback: no output device\n");
        QZVAudioPlay_destroy(play);
        return false;
    }
    std::vector<double> freeSlotPush;
    freeSlotPush.reserve(1 << 16);
    const auto pushFor = [&](double forSeconds, std::uint64_t* pushes, std::uint64_t* mine) {
        const Clock::time_point end =
            Clock::now() + std::chrono::microseconds(static_cast<long>(forSeconds * 1e6));
        while (Clock::now() < end) {
            const std::uint64_t before = allocationsOnThisThread();
            const Clock::time_point start = Clock::now();
            const std::int32_t taken = QZVAudioPlay_playData(play, piece, kPiece);
            const double took = nanosSince(start);
            *mine += allocationsOnThisThread() - before;
            if (taken == kPiece) {
                ++*pushes;
                if (freeSlotPush.size() < freeSlotPush.capacity()) {
                    freeSlotPush.push_back(took);
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(23));
            }
        }
    };
    std::uint64_t warmPushes = 0;
    std::uint64_t warmMine = 0;
    pushFor(1.0, &warmPushes, &warmMine);  // the ring and ALSA's buffer fill; threads settle
    freeSlotPush.clear();
    std::uint64_t pushes = 0;
    std::uint64_t inPlayData = 0;
    const Window start = windowStart();
    pushFor(seconds, &pushes, &inPlayData);
    const Window w = windowSince(start);
    const double steadyPush = percentile(freeSlotPush, 0.5);

    // Bursts into a drained ring: the first push wakes the sleeping writer, the six after it
    // find it awake and busy.
    std::vector<double> first;
    std::vector<double> followers;
    for (int burst = 0; burst < (seconds < 2 ? 5 : 30); ++burst) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (int i = 0; i < 7; ++i) {
            const Clock::time_point t = Clock::now();
            QZVAudioPlay_playData(play, piece, kPiece);
            (i == 0 ? first : followers).push_back(nanosSince(t));
        }
    }
    QZVAudioPlay_deinit(play);
    QZVAudioPlay_destroy(play);

    const double blocks = static_cast<double>(std::max<std::uint64_t>(pushes, 1));
    const double copy = memcpyNanos();
    const double push = percentile(followers, 0.5);
    std::printf(
        "playback, %.0f s of 4096-byte blocks (%llu blocks), host sleeping 23 ms on a "
        "full ring:\n",
        seconds, static_cast<unsigned long long>(pushes));
    std::printf("  heap allocations per playData on the caller's thread: %.3f (goal 0)\n",
                static_cast<double>(inPlayData) / blocks);
    std::printf("  heap allocations per block on the other %d threads: %.3f (goal 0)\n",
                w.switches.threads, static_cast<double>(w.allocations) / blocks);
    std::printf("  context switches per block, every other thread: %.2f (goal <= 1)\n",
                static_cast<double>(w.switches.voluntary + w.switches.involuntary) / blocks);
    std::printf("  thread wakeups per block, every other thread: %.2f\n",
                static_cast<double>(w.switches.voluntary) / blocks);
    std::printf(
        "  push with free slots while the writer is awake, median: %.0f ns; memcpy of "
        "4096 bytes: %.0f ns; ratio %.1f (goal <= 4)\n",
        push, copy, copy > 0 ? push / copy : 0.0);
    std::printf(
        "  push that wakes the sleeping writer, median: %.0f ns; push in steady state "
        "(a slot just handed back), median: %.0f ns\n",
        percentile(first, 0.5), steadyPush);
    return true;
}

// Capture callback state: the worker writes, the main thread reads after deinit or through
// the atomics.
struct CaptureSeen {
    std::atomic<std::uint64_t> chunks{0};
    std::atomic<std::uint64_t> allocations{0};  // on the worker, inside the callback
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t highest = 0;  // one past the last byte seen
    std::vector<std::uintptr_t> pointers;
};

void onCapture(void* user, const void* data, std::uint32_t bytes) {
    auto* seen = static_cast<CaptureSeen*>(user);
    const std::uint64_t before = allocationsOnThisThread();
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    seen->lowest = std::min(seen->lowest, at);
    seen->highest = std::max(seen->highest, at + bytes);
    if (std::find(seen->pointers.begin(), seen->pointers.end(), at) == seen->pointers.end() &&
        seen->pointers.size() < seen->pointers.capacity()) {
        seen->pointers.push_back(at);
    }
    seen->chunks.fetch_add(bytes / kChunk, std::memory_order_relaxed);
    seen->allocations.fetch_add(allocationsOnThisThread() - before, std::memory_order_relaxed);
}

bool capture(double seconds) {
    CaptureSeen seen;
    seen.pointers.reserve(64);
    QZVAudioCapture* handle = QZVAudioCapture_create();
    QZVAudioCapture_init(handle, 2, 44100, 16, onCapture, &seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (seen.chunks.load() == 0) {
        std::printf("capture: no data from the input device\n");
        QZVAudioCapture_destroy(handle);
        return false;
    }
    const Window start = windowStart();
    const std::uint64_t chunksAtStart = seen.chunks.load();
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(seconds * 1e6)));
    const Window w = windowSince(start);
    const std::uint64_t chunks = seen.chunks.load() - chunksAtStart;
    QZVAudioCapture_deinit(handle);
    QZVAudioCapture_destroy(handle);

    const double n = static_cast<double>(std::max<std::uint64_t>(chunks, 1));
    const bool inside = seen.highest - seen.lowest <= kBufferBytes;
    std::printf("capture, %.0f s of 1600-byte chunks (%llu chunks), counting callback:\n", seconds,
                static_cast<unsigned long long>(chunks));
    std::printf(
        "  heap allocations per chunk on the %d threads but the host's: %.3f (goal 0); "
        "in the callback's call: %llu\n",
        w.switches.threads, static_cast<double>(w.allocations) / n,
        static_cast<unsigned long long>(seen.allocations.load()));
    std::printf("  context switches per chunk, every other thread: %.2f (goal <= 1)\n",
                static_cast<double>(w.switches.voluntary + w.switches.involuntary) / n);
    std::printf("  thread wakeups per chunk, every other thread: %.2f\n",
                static_cast<double>(w.switches.voluntary) / n);
    std::printf(
        "  callback pointers inside one %u-byte capture buffer: %s (%zu distinct, span "
        "%llu bytes)\n",
        kBufferBytes, inside ? "yes" : "NO", seen.pointers.size(),
        static_cast<unsigned long long>(seen.highest - seen.lowest));
    return inside;
}

// From the notification (the virtual input's push of a whole chunk) to the callback, chunk by
// chunk, beside a bare condition-variable wake of a waiting thread.
struct WakeSeen {
    std::atomic<std::int64_t> calledAt{0};  // worker writes, main thread reads
};

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void onWakeCapture(void* user, const void*, std::uint32_t) {
    static_cast<WakeSeen*>(user)->calledAt.store(nowNanos(), std::memory_order_release);
}

std::vector<double> bareWakes(int rounds) {
    std::mutex lock;
    std::condition_variable cv;
    std::int64_t postedAt = 0;
    std::int64_t sequence = 0;
    bool waiting = false;
    bool quit = false;
    std::atomic<std::int64_t> wokeAt{0};
    std::thread waiter([&] {
        std::unique_lock<std::mutex> guard(lock);
        std::int64_t seen = 0;
        while (!quit) {
            waiting = true;
            cv.notify_all();
            cv.wait(guard, [&] { return sequence != seen || quit; });
            seen = sequence;
            waiting = false;
            wokeAt.store(nowNanos(), std::memory_order_release);
        }
    });
    std::vector<double> out;
    for (int i = 0; i < rounds; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            cv.wait(guard, [&] { return waiting; });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let it sleep
        wokeAt.store(0);
        {
            std::lock_guard<std::mutex> guard(lock);
            postedAt = nowNanos();
            ++sequence;
        }
        cv.notify_one();
        while (wokeAt.load(std::memory_order_acquire) == 0) {
            std::this_thread::yield();
        }
        out.push_back(static_cast<double>(wokeAt.load() - postedAt));
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    cv.notify_all();
    waiter.join();
    return out;
}

void wakeLatency(int rounds) {
    auto input = platform::VirtualInput::install();
    WakeSeen seen;
    QZVAudioCapture* handle = QZVAudioCapture_create();
    QZVAudioCapture_init(handle, 2, 44100, 16, onWakeCapture, &seen);
    std::vector<double> road;
    for (int i = 0; i < rounds; ++i) {
        platform::awaitReaderIdle(*input);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        seen.calledAt.store(0);
        const std::int64_t postedAt = nowNanos();
        input->capture(kChunk);
        while (seen.calledAt.load(std::memory_order_acquire) == 0) {
            std::this_thread::yield();
        }
        road.push_back(static_cast<double>(seen.calledAt.load() - postedAt));
    }
    QZVAudioCapture_deinit(handle);
    QZVAudioCapture_destroy(handle);
    input->uninstall();
    const std::vector<double> bare = bareWakes(rounds);
    const double bare99 = percentile(bare, 0.99);
    std::printf(
        "capture wake, notification to callback on the virtual input, %d chunks: p50 "
        "%.1f us, p99 %.1f us; bare condition-variable wake: p50 %.1f us, p99 %.1f us; "
        "p99 ratio %.2f (goal <= 1.2)\n",
        rounds, percentile(road, 0.5) / 1e3, percentile(road, 0.99) / 1e3,
        percentile(bare, 0.5) / 1e3, bare99 / 1e3,
        bare99 > 0 ? percentile(road, 0.99) / bare99 : 0.0);
}

}  // namespace

// A device that takes blocks and never finishes them (a virtual output whose manual clock is
// never moved) is found lost after the stall limit, reopened, tried and lost again: every
// push meanwhile, a 4096-byte piece every 5 ms, is counted.
void playbackAtALoss(double seconds) {
    static char piece[kPiece];
    platform::setDefaultOutput(
        std::make_shared<platform::VirtualOutput>(platform::VirtualOutput::Clock::Manual));
    QZVAudioPlay* play = QZVAudioPlay_create();
    if (QZVAudioPlay_init(play, 2, 44100, 16) == 0) {
        std::uint64_t allocations = 0;
        std::uint64_t pushes = 0;
        std::uint64_t taken = 0;
        const Clock::time_point end =
            Clock::now() + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
        while (Clock::now() < end) {
            const std::uint64_t before = allocationsOnThisThread();
            taken += QZVAudioPlay_playData(play, piece, kPiece) == kPiece ? 1 : 0;
            allocations += allocationsOnThisThread() - before;
            ++pushes;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf(
            "playback at a loss, %.1f s on a device that never finishes a block (%llu pushes, "
            "%llu taken):\n  heap allocations in playData on the caller's thread: %llu (goal 0)\n",
            seconds, static_cast<unsigned long long>(pushes),
            static_cast<unsigned long long>(taken), static_cast<unsigned long long>(allocations));
    }
    QZVAudioPlay_destroy(play);
    platform::setDefaultOutput(nullptr);
}

int main(int argc, char** argv) {
    bool quick = false;
    bool onVirtual = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--short") == 0;
        onVirtual = onVirtual || std::strcmp(argv[i], "--virtual") == 0;
    }
    const double seconds = quick ? 1.0 : 5.0;
    std::shared_ptr<platform::VirtualInput> input;
    if (onVirtual) {
        // Only the library and the stand-in: a paced output, the virtual input in real time.
        platform::setDefaultOutput(std::make_shared<qzvbench::PacedOutput>());
    }
    std::printf(
        "Counters, one handle of each kind on the %s:\n",
        onVirtual
            ? "virtual card (for capture, its input's real-time thread counts among the others)"
            : "default device");
    playback(seconds);
    if (onVirtual) {
        input = platform::VirtualInput::install();
        input->startRealTime();
    }
    const bool inside = capture(seconds);
    if (input) {
        input->stopRealTime();
        input->uninstall();
        platform::setDefaultOutput(nullptr);
    }
    playbackAtALoss(quick ? 3.0 : 8.0);
    wakeLatency(quick ? 200 : 2000);
    return inside ? 0 : 1;
}
