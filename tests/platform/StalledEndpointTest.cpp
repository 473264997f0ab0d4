// Endpoints that stop answering, as a stopped sound server does: the stand-in's calls wait for
// them as Windows' do, no export waits for them (the library's device calls), and what was
// left to them is closed once they answer again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"
#include "support/OwnedHandle.h"
#include "support/Slowdown.h"
#include "testing/OpenObjects.h"
#include "testing/StallingInput.h"
#include "testing/StallingOutput.h"
#include "virtual/VirtualInput.h"
#include "virtual/VirtualOutput.h"
#include "winapi/KernelControl.h"

namespace {

using namespace std::chrono_literals;

// Polls cond, in real time, until it holds or the deadline passes.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds deadline = 10s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Calls left to a device: the library's device calls, each on a thread of its own.
std::size_t callsLeft() {
    return platform::kernel::openHandles().threads;
}

class StalledEndpointTest : public ::testing::Test {
  protected:
    void TearDown() override {
        stall_->release();
        EXPECT_TRUE(eventually([] { return callsLeft() == 0; }))
            << "a call left to the device did not end once it answered";
        EXPECT_FALSE(stall_->overran()) << "a call waited on the device until the deadline";
        platform::setDefaultOutput(nullptr);
        platform::setDefaultInput(nullptr);
    }

    std::shared_ptr<platform::StallSwitch> stall_ = std::make_shared<platform::StallSwitch>();
};

TEST_F(StalledEndpointTest, PlaybackCallsReturnWhileTheDeviceHangsAndItsStreamClosesLater) {
    auto out = std::make_shared<platform::VirtualOutput>(platform::VirtualOutput::Clock::Manual);
    platform::setDefaultOutput(std::make_shared<platform::StallingOutput>(out, stall_));
    qzvtest::OwnedPlay owned = qzvtest::createPlay();
    QZVAudioPlay* play = owned.get();
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);
    static const char bytes[3 * 4096] = {};
    ASSERT_EQ(QZVAudioPlay_playData(play, bytes, sizeof bytes), 3 * 4096);

    stall_->hold();
    // Each returns although the device's reset and close hang; the stream is left open. How
    // long each took is judged at real-time speed only.
    const bool timed = qzvtest::judgesRealTime();
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(QZVAudioPlay_deinit(play), 0);
    if (timed) {
        EXPECT_LT(std::chrono::steady_clock::now() - t, 400ms);
    }
    EXPECT_TRUE(stall_->awaitWaiting(1));
    EXPECT_EQ(out->openStreams(), 1);
    EXPECT_EQ(out->pendingBlocks(), 0u) << "queued blocks must come back all the same";
    t = std::chrono::steady_clock::now();
    EXPECT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), -1) << "a hanging device does not open";
    if (timed) {
        EXPECT_LT(std::chrono::steady_clock::now() - t, 3s);
    }
    t = std::chrono::steady_clock::now();
    EXPECT_EQ(QZVAudioPlay_destroy(owned.release()), 0);
    if (timed) {
        EXPECT_LT(std::chrono::steady_clock::now() - t, 400ms);
    }

    stall_->release();
    EXPECT_TRUE(eventually([&] { return out->openStreams() == 0; }));

    // An open that hangs is given up after its wait, and what it opens late is closed.
    ASSERT_TRUE(eventually([] { return callsLeft() == 0; }));
    stall_->hold();
    owned = qzvtest::createPlay();
    play = owned.get();
    EXPECT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), -1);
    EXPECT_EQ(stall_->waiting(), 1);
    stall_->release();
    EXPECT_TRUE(eventually([] { return callsLeft() == 0; }));
    EXPECT_EQ(out->openStreams(), 0);
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0) << "the device answers again";
    EXPECT_EQ(QZVAudioPlay_playData(play, bytes, 4096), 4096);
    EXPECT_EQ(QZVAudioPlay_destroy(owned.release()), 0);
    EXPECT_EQ(out->openStreams(), 0);
}

std::atomic<int> gDelivered{0};

void countDelivery(void*, const void*, std::uint32_t) {
    gDelivered.fetch_add(1);
}

TEST_F(StalledEndpointTest, CaptureCallsReturnWhileTheDeviceHangsAndNothingIsDeliveredAfter) {
    std::shared_ptr<platform::VirtualInput> input = platform::VirtualInput::install();
    platform::setDefaultInput(std::make_shared<platform::StallingInput>(input, stall_));
    qzvtest::OwnedCapture owned = qzvtest::createCapture();
    QZVAudioCapture* capture = owned.get();
    ASSERT_EQ(QZVAudioCapture_init(capture, 1, 8000, 16, countDelivery, nullptr), 0);
    input->capture(1600);
    ASSERT_TRUE(eventually([] { return gDelivered.load() >= 1; }));

    stall_->hold();
    EXPECT_EQ(QZVAudioCapture_deinit(capture), 0);
    EXPECT_EQ(stall_->waiting(), 1);
    EXPECT_EQ(input->runningStreams(), 1) << "the stream's stop hangs, left to its worker";
    const int delivered = gDelivered.load();
    input->capture(3200);  // into the stream left running: through a closed gate, nowhere
    // A capture init on the hanging device returns, and its watchdog keeps trying.
    EXPECT_EQ(QZVAudioCapture_init(capture, 1, 8000, 16, countDelivery, nullptr), 0);
    EXPECT_EQ(QZVAudioCapture_destroy(owned.release()), 0);
    EXPECT_EQ(gDelivered.load(), delivered);

    stall_->release();
    EXPECT_TRUE(eventually([&] { return platform::openObjects(*input).streams == 0; }));
    EXPECT_EQ(gDelivered.load(), delivered);
    input->uninstall();
}

}  // namespace
