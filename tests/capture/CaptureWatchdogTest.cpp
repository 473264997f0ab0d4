#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qzvaudio.h"

#include "CaptureFixture.h"
#include "support/OwnedHandle.h"

namespace {

using captest::PieceRecorder;

void recordCallback(void* userData, const void* data, std::uint32_t bytes) {
    static_cast<PieceRecorder*>(userData)->record(data, bytes);
}

class Watchdog : public captest::CaptureFixture {
  protected:
    void TearDown() override {
        if (clock_ != nullptr) {
            joiningWorker([this] { handle_.reset(); });
        } else {
            handle_.reset();
        }
        captest::CaptureFixture::TearDown();
    }
    void init() {
        ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, recordCallback, &recorder_), 0);
    }
    // Data flows: a chunk captured now reaches the callback.
    void expectDataFlows() {
        ASSERT_TRUE(awaitWorkerWait());  // any restart has happened
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));
        recorder_.take();
        recorder_.expectPatternAt(input_->patternPosition());
        captureAndSettle(1600);
        const auto pieces = recorder_.take();
        ASSERT_EQ(captest::sizes(pieces), std::vector<std::uint32_t>{1600});
        EXPECT_TRUE(pieces[0].patternHolds);
    }
    // The gaps between the probes from index `from` on.
    std::vector<DWORD> probeGaps(std::size_t from) {
        const std::vector<DWORD> ticks = input_->probeTicks();
        std::vector<DWORD> gaps;
        for (std::size_t i = from + 1; i < ticks.size(); ++i) {
            gaps.push_back(ticks[i] - ticks[i - 1]);
        }
        return gaps;
    }

    qzvtest::OwnedCapture handle_ = qzvtest::createCapture();
};

TEST_F(Watchdog, ADeviceMissingAtInitIsOpenedAfterTheNextSilentSecondOnceItAppears) {
    input_->setPresent(false);
    init();
    passSilence(1000);
    passSilence(1000);
    ASSERT_TRUE(awaitWorkerWait());
    EXPECT_EQ(input_->probeTicks().size(), 3u);  // init, then once per silent second
    input_->setPresent(true);
    input_->capture(3200);
    EXPECT_EQ(recorder_.count(), 0u);
    EXPECT_EQ(platform::openObjects(*input_).captures, 0);
    passSilence(1000);
    expectDataFlows();
}

TEST_F(Watchdog, ASilentDeviceIsReopenedOncePerSilentSecond) {
    init();
    expectDataFlows();
    input_->setSilent(true);
    const std::size_t first = input_->probeTicks().size() - 1;
    // Five seconds of silence in quarter-second steps.
    for (int step = 0; step < 20; ++step) {
        passSilence(250);
    }
    ASSERT_TRUE(awaitWorkerWait());
    EXPECT_EQ(probeGaps(first), std::vector<DWORD>(5, 1000));
    EXPECT_EQ(input_->opens(), 6);
    const auto open = platform::openObjects(*input_);
    EXPECT_EQ(open.buffers, 1);  // each restart released the previous objects
    EXPECT_EQ(open.streams, 1);
    input_->setSilent(false);
    expectDataFlows();
}

TEST_F(Watchdog, RestartsOncePerSilentSecondAcrossTheTickWrap) {
    clock_.reset();
    clock_ = std::make_unique<platform::TestClock>(0xFFFFFFFFu - 1500);
    init();
    input_->setSilent(true);
    for (int second = 0; second < 4; ++second) {
        passSilence(1000);
    }
    ASSERT_TRUE(awaitWorkerWait());
    const std::vector<DWORD> ticks = input_->probeTicks();
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_GT(ticks.front(), ticks.back());  // the counter wrapped on the way
    EXPECT_EQ(probeGaps(0), std::vector<DWORD>(4, 1000));
}

TEST_F(Watchdog, ADeviceRemovedAndAddedAgainWhileRunningRecovers) {
    init();
    expectDataFlows();
    input_->setPresent(false);
    input_->capture(3200);  // the old stream is dead: nothing arrives
    passSilence(1000);
    passSilence(1000);
    ASSERT_TRUE(awaitWorkerWait());
    EXPECT_EQ(recorder_.count(), 0u);
    EXPECT_EQ(platform::openObjects(*input_).buffers, 0);
    input_->setPresent(true);
    passSilence(1000);
    expectDataFlows();
}

TEST_F(Watchdog, RunsOnTheRealClockToo) {
    clock_.reset();
    input_->setSilent(true);
    init();
    // One deadline of twenty seconds covers both polling loops, so a capture that never recovers
    // fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (input_->probeTicks().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<DWORD> ticks = input_->probeTicks();
    ASSERT_GE(ticks.size(), 2u);
    // Only a lower bound, because real scheduling can delay the reopen by any amount.
    EXPECT_GE(ticks[1] - ticks[0], 1000u);

    input_->setSilent(false);
    // Set before real-time feeding starts, while the pattern position is not moving.
    recorder_.expectPatternAt(input_->patternPosition());
    input_->startRealTime();
    while (recorder_.count() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    input_->stopRealTime();
    const auto pieces = recorder_.take();
    ASSERT_GE(pieces.size(), 3u);
    for (const auto& piece : pieces) {
        EXPECT_TRUE(piece.patternHolds);
        EXPECT_EQ(piece.bytes % 1600, 0u);
    }
}

}  // namespace
