// Threads the process starts per playback and per capture init/deinit, every thread counted
// (the library's, the platform layer's and the ALSA plug-in's), and per playback init/deinit
// beside a handle already open; the threads alive and at their peak with 64 playback handles
// open and fed; then how long those 64 handles take to take 10 s of audio each (a server that
// mixes below real time shows here as more than 10 s; about 10 s means what it could not mix
// was paced away). On the default output, a sound server if PULSE_SERVER names one.
//
//   qzv_bench_threads [--short]
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "qzvaudio.h"

namespace {

std::atomic<long> started{0};

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

long liveThreads() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    long n = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(dir);
    return n;
}

void QZVAUDIO_CALL drop(void*, const void*, uint32_t) {}

template <typename Cycle>
double startedPerCycle(int cycles, Cycle cycle) {
    cycle();  // warm: the plug-ins load once
    const long before = started.load();
    for (int i = 0; i < cycles; ++i) {
        cycle();
    }
    // Threads left to end on their own are counted once they start, so wait for none.
    return static_cast<double>(started.load() - before) / cycles;
}

}  // namespace

// Every pthread_create of the process, the plug-ins' included (the program exports it).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
    static const CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    started.fetch_add(1);
    return real(thread, attr, routine, arg);
}

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int cycles = quick ? 2 : 10;
    const double seconds = quick ? 1.0 : 10.0;

    const auto playCycle = [] {
        QZVAudioPlay* play = QZVAudioPlay_create();
        QZVAudioPlay_init(play, 2, 44100, 16);
        QZVAudioPlay_deinit(play);
        QZVAudioPlay_destroy(play);
    };
    const double playThreads = startedPerCycle(cycles, playCycle);
    // The same while another handle is open: what one more handle starts of its own, once
    // what the process shares among handles is running.
    QZVAudioPlay* other = QZVAudioPlay_create();
    QZVAudioPlay_init(other, 2, 44100, 16);
    const double besideThreads = startedPerCycle(cycles, playCycle);
    QZVAudioPlay_destroy(other);
    const double captureThreads = startedPerCycle(cycles, [] {
        QZVAudioCapture* capture = QZVAudioCapture_create();
        QZVAudioCapture_init(capture, 2, 44100, 16, drop, nullptr);
        QZVAudioCapture_deinit(capture);
        QZVAudioCapture_destroy(capture);
    });
    std::printf("threads started per playback init/deinit: %.1f\n", playThreads);
    std::printf("threads started per playback init/deinit beside an open one: %.1f\n",
                besideThreads);
    std::printf("threads started per capture init/deinit:  %.1f\n", captureThreads);

    // 64 handles, each fed a 4096-byte piece whenever its ring has room.
    constexpr int kHandles = 64;
    std::atomic<long> peak{liveThreads()};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            const long n = liveThreads() - 1;  // not the sampler
            long seen = peak.load();
            while (n > seen && !peak.compare_exchange_weak(seen, n)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const long alone = liveThreads() - 1;
    std::vector<QZVAudioPlay*> plays;
    for (int i = 0; i < kHandles; ++i) {
        plays.push_back(QZVAudioPlay_create());
        if (QZVAudioPlay_init(plays.back(), 2, 44100, 16) != 0) {
            std::printf("handle %d did not open\n", i);
        }
    }
    const long piecesEach = static_cast<long>(seconds * 44100 * 4 / 4096);
    std::vector<long> pushed(kHandles, 0);
    std::vector<char> piece(4096, 0);
    const auto begun = std::chrono::steady_clock::now();
    long open = 0;
    for (bool busy = true; busy;) {
        busy = false;
        for (int i = 0; i < kHandles; ++i) {
            while (pushed[i] < piecesEach) {
                const int32_t r = QZVAudioPlay_playData(plays[i], piece.data(), 4096);
                if (r < 0) {
                    pushed[i] = piecesEach;  // not running: nothing to wait for
                } else if (r == 0) {
                    break;
                } else {
                    ++pushed[i];
                }
            }
            busy = busy || pushed[i] < piecesEach;
        }
        if (++open == 50) {
            const long live = liveThreads() - 1;
            std::printf("threads alive with %d playback handles fed: %ld (%ld before)\n", kHandles,
                        live, alone);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    for (QZVAudioPlay* play : plays) {
        QZVAudioPlay_destroy(play);
    }
    sampling.store(false);
    sampler.join();
    std::printf("threads at their peak: %ld\n", peak.load());
    std::printf("%d handles took %.1f s of audio each in %.1f s\n", kHandles, seconds, took);
    return 0;
}
