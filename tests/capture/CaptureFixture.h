// What the capture tests share: the test clock, a virtual input as the default capture device,
// a recorder of delivered pieces, and the dance that ends a worker's wait during a join.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Slowdown.h"
#include "testing/TestClock.h"
#include "testing/OpenObjects.h"
#include "testing/ReaderBarrier.h"
#include "virtual/VirtualInput.h"

namespace captest {

// Every piece a sink or callback received, checked against the virtual input's pattern.
class PieceRecorder {
  public:
    struct Piece {
        const std::uint8_t* data;
        std::uint32_t bytes;
        bool patternHolds;  // every byte is the next byte of the pattern
    };

    // Worker's thread.
    void record(const void* data, std::uint32_t bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bool holds = true;
        for (std::uint32_t i = 0; i < bytes; ++i) {
            holds = holds && p[i] == platform::VirtualInput::patternByte(position_ + i);
        }
        position_ += bytes;
        pieces_.push_back(Piece{p, bytes, holds});
    }
    // Where the pattern is expected to go on (after a restart skipped some).
    void expectPatternAt(std::uint64_t position) {
        std::lock_guard<std::mutex> guard(lock_);
        position_ = position;
    }
    std::vector<Piece> take() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Piece> taken;
        taken.swap(pieces_);
        return taken;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> guard(lock_);
        return pieces_.size();
    }

  private:
    mutable std::mutex lock_;
    std::vector<Piece> pieces_;
    std::uint64_t position_ = 0;
};

inline std::vector<std::uint32_t> sizes(const std::vector<PieceRecorder::Piece>& pieces) {
    std::vector<std::uint32_t> out;
    for (const auto& p : pieces) {
        out.push_back(p.bytes);
    }
    return out;
}

class CaptureFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_unique<platform::TestClock>();
        input_ = platform::VirtualInput::install([]() -> std::uint32_t { return GetTickCount(); });
    }

    void TearDown() override {
        input_->stopRealTime();
        input_->uninstall();
        const platform::OpenObjects open = platform::openObjects(*input_);
        EXPECT_EQ(open.captures, 0);
        EXPECT_EQ(open.buffers, 0);
        EXPECT_EQ(open.notifies, 0);
        EXPECT_EQ(open.streams, 0);
        EXPECT_EQ(open.threads, 0u);
        EXPECT_EQ(open.events, 0u);
        clock_.reset();
    }

    // Captures bytes and waits until the worker has drained them and waits again.
    void captureAndSettle(std::uint32_t bytes) {
        input_->capture(bytes);
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    }

    // Lets the worker's one-second wait run out: waits for it to be waiting, then moves the
    // clock by ms.
    void passSilence(std::uint32_t ms) {
        ASSERT_TRUE(awaitWorkerWait());
        clock_->advance(ms);
    }

    // Waits until a thread waits on the clock, and no more threads are open than the fewest seen
    // so far: a restart's released objects leave on a thread of their own, which the worker
    // waits for with a bound, on the clock too. Time moved during that wait would not count
    // towards the worker's next silent second. A thread that stays (a call left to it) is
    // waited for only briefly: half a second, five when slowed down (a leaving thread took
    // longer than half a second under qemu on three busy cores).
    bool awaitWorkerWait() {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(qzvtest::judgesRealTime() ? 500 : 5000);
        for (;;) {
            if (!clock_->awaitWaiters(1)) {
                return false;
            }
            const std::size_t threads = platform::openObjects(*input_).threads;
            fewestThreads_ = std::min(fewestThreads_, threads);
            if (threads <= fewestThreads_ || std::chrono::steady_clock::now() > deadline) {
                return clock_->awaitWaiters(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Runs call (deinit, destroy, close) on another thread. The worker sees the stop only when
    // its wait ends, so once call blocks on the join the clock is moved past that wait.
    template <typename Call>
    void joiningWorker(Call call) {
        std::atomic<bool> done{false};
        std::thread caller([&] {
            call();
            done.store(true);
        });
        while (!done.load()) {
            if (clock_->awaitWaiters(1, 1, std::chrono::milliseconds(2))) {
                clock_->advance(1000);
            }
        }
        caller.join();
    }

    std::size_t fewestThreads_ = SIZE_MAX;
    std::unique_ptr<platform::TestClock> clock_;
    std::shared_ptr<platform::VirtualInput> input_;
    PieceRecorder recorder_;
};

}  // namespace captest
