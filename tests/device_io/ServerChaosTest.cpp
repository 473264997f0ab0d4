// A hostile host against a sound server that comes and goes at random: many threads making,
// using and destroying handles of both kinds while the server is stopped, continued, killed and
// started again. Once it is healthy and every handle is destroyed, whatever the library opened
// (a connection, its descriptors, a thread, a call left to the server) must be gone.
#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "OwnServerTest.h"
#include "SoundServer.h"
#include "qzvaudio.h"
#include "support/OwnedHandle.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ServerLossTest = devicetest::OwnServerTest;

std::size_t entriesIn(const char* path) {
    std::size_t n = 0;
    if (DIR* dir = ::opendir(path)) {
        while (const dirent* e = ::readdir(dir)) {
            n += e->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return n;
}

struct Usage {
    std::size_t fds;
    std::size_t threads;
};

Usage usage() {
    return {entriesIn("/proc/self/fd") - 1, entriesIn("/proc/self/task")};  // less opendir's
}

void countBytes(void* total, const void* data, std::uint32_t bytes) {
    (void)data;
    static_cast<std::atomic<std::uint64_t>*>(total)->fetch_add(bytes);
}

constexpr int kThreads = 24;
constexpr int kHandlesPerThread = 3;  // two playback handles, one capture handle
constexpr auto kChaos = 40s;

// One host thread: its handles made, opened, fed, closed and destroyed in a random order.
void host(unsigned seed, const std::atomic<bool>& stop, std::atomic<std::uint64_t>* captured) {
    std::mt19937 rng(seed);
    std::array<qzvtest::OwnedPlay, kHandlesPerThread - 1> plays;
    qzvtest::OwnedCapture capture;
    std::array<bool, kHandlesPerThread> open{};
    static const std::vector<std::uint8_t> block(4096, 0x10);
    while (!stop.load()) {
        const unsigned slot = rng() % kHandlesPerThread;
        const unsigned action = rng() % 8;
        if (slot < plays.size()) {
            qzvtest::OwnedPlay& play = plays[slot];
            if (play.get() == nullptr) {
                play = qzvtest::createPlay();
                open[slot] = false;
            } else if (!open[slot]) {
                open[slot] = QZVAudioPlay_init(play.get(), 2, 44100, 16) == 0;
            } else if (action == 0) {
                QZVAudioPlay_deinit(play.get());
                open[slot] = false;
            } else if (action == 1) {
                play.reset();
            } else {
                for (unsigned i = 0; i < 1 + rng() % 4; ++i) {
                    QZVAudioPlay_playData(play.get(), block.data(), 4096);
                }
            }
        } else if (capture.get() == nullptr) {
            capture = qzvtest::createCapture();
            open[slot] = false;
        } else if (!open[slot]) {
            open[slot] =
                QZVAudioCapture_init(capture.get(), 1, 16000, 16, countBytes, captured) == 0;
        } else if (action == 0) {
            QZVAudioCapture_deinit(capture.get());
            open[slot] = false;
        } else if (action == 1) {
            capture.reset();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    }
    // The handles are destroyed here, open or not, whatever the server does.
}

TEST_F(ServerLossTest, HandlesThroughRandomOutagesLeaveNothingOnceTheServerIsBack) {
    // Once through, so what loads once for the life of the process is in the baseline.
    {
        const qzvtest::OwnedPlay play = qzvtest::createPlay();
        ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
        const qzvtest::OwnedCapture capture = qzvtest::createCapture();
        std::atomic<std::uint64_t> bytes{0};
        ASSERT_EQ(QZVAudioCapture_init(capture.get(), 1, 16000, 16, countBytes, &bytes), 0);
    }
    const Usage before = usage();

    // A new sequence of outages each run, told so a failing one can be looked into.
    const unsigned seed = std::random_device{}();
    std::printf("outage sequence seed %u\n", seed);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> captured{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < kThreads; ++i) {
        hosts.emplace_back(host, seed + static_cast<unsigned>(i), std::cref(stop), &captured);
    }
    std::mt19937 rng(seed);
    enum class State { running, stopped, killed } state = State::running;
    int outages = 0;
    std::size_t peakThreads = 0;
    const auto chaosEnds = Clock::now() + kChaos;
    while (Clock::now() < chaosEnds) {
        const auto until = Clock::now() + std::chrono::milliseconds(500 + rng() % 2500);
        while (Clock::now() < until) {
            peakThreads = std::max(peakThreads, usage().threads);
            std::this_thread::sleep_for(100ms);
        }
        const bool kill = rng() % 2 == 0;
        switch (state) {
            case State::running:
                ++outages;
                if (kill) {
                    server_->kill();
                    state = State::killed;
                } else {
                    server_->pause();
                    state = State::stopped;
                }
                break;
            case State::stopped:
                if (kill) {
                    server_->kill();
                    state = State::killed;
                } else {
                    server_->proceed();
                    state = State::running;
                }
                break;
            case State::killed:
                ASSERT_TRUE(server_->start());
                state = State::running;
                break;
        }
    }
    if (state == State::stopped) {
        server_->proceed();
    } else if (state == State::killed) {
        ASSERT_TRUE(server_->start());
    }
    stop.store(true);
    for (std::thread& t : hosts) {
        t.join();
    }

    // Every handle is destroyed; what a call left to the server opened closes once it answers.
    const auto lastDestroy = Clock::now();
    Usage after = usage();
    while ((after.fds > before.fds || after.threads > before.threads) &&
           Clock::now() < lastDestroy + 10s) {
        std::this_thread::sleep_for(50ms);
        after = usage();
    }
    std::printf(
        "%d outages; peak %zu threads; %llu bytes captured; left: %zu fds (from %zu), "
        "%zu threads (from %zu)\n",
        outages, peakThreads, static_cast<unsigned long long>(captured.load()), after.fds,
        before.fds, after.threads, before.threads);
    EXPECT_LE(after.fds, before.fds) << "descriptors left 10 s after the last destroy";
    EXPECT_LE(after.threads, before.threads) << "threads left 10 s after the last destroy";

    // And the server, healthy, serves a new handle at once.
    const qzvtest::OwnedPlay play = qzvtest::createPlay();
    EXPECT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
}

}  // namespace
