// Through the exports, with a sound server of the test's own that is killed and started
// again. ALSA reads its configuration once, so every handle is opened while it is up first.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "CaptureLog.h"
#include "PcmSignal.h"
#include "OwnServerTest.h"
#include "TonePusher.h"
#include "qzvaudio.h"
#include "support/OwnedHandle.h"

namespace {

using namespace std::chrono_literals;
using devicetest::CaptureLog;
using devicetest::TonePusher;
using platform::PcmFormat;

using ServerLossTest = devicetest::OwnServerTest;

TEST_F(ServerLossTest, CaptureCallbackStopsWithTheServerAndResumesWhenItReturns) {
    CaptureLog log(PcmFormat{1, 16000, 16});
    const qzvtest::OwnedCapture ownedCapture = qzvtest::createCapture();
    QZVAudioCapture* capture = ownedCapture.get();
    ASSERT_EQ(QZVAudioCapture_init(capture, 1, 16000, 16, CaptureLog::callback, &log), 0);
    ASSERT_TRUE(log.waitForBytes(16000, 5s));

    server_->kill();
    EXPECT_TRUE(log.waitForQuiet(1500ms, 6s)) << "the callback went on without a server";
    const std::size_t whileDown = log.totalBytes();
    std::this_thread::sleep_for(1500ms);  // the watchdog reopens in vain for a while
    EXPECT_EQ(log.totalBytes(), whileDown);

    ASSERT_TRUE(server_->start());
    // The handle heals by itself: the watchdog reopens once per silent second.
    EXPECT_TRUE(log.waitForBytes(whileDown + 16000, 6s))
        << "no capture within a few seconds of the server's return";
    EXPECT_EQ(QZVAudioCapture_deinit(capture), 0);
}

TEST_F(ServerLossTest, PlaybackOnADeadServerNeitherHangsNorCrashesAndANewInitPlaysAgain) {
    const PcmFormat format{2, 44100, 16};
    CaptureLog log(PcmFormat{1, 16000, 16});
    const qzvtest::OwnedPlay ownedPlay = qzvtest::createPlay();
    const qzvtest::OwnedCapture ownedCapture = qzvtest::createCapture();
    QZVAudioPlay* play = ownedPlay.get();
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);
    {
        TonePusher pusher(play, devicetest::makeTone(format, 440, 1.0));
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (pusher.accepted() < 8 * 4096 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(pusher.accepted(), 8u * 4096) << "nothing played before the kill";

        server_->kill();
        // Lost blocks come back at once, so the ring keeps taking data instead of jamming.
        const std::uint64_t atKill = pusher.accepted();
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (pusher.accepted() < atKill + 64 * 4096 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GE(pusher.accepted(), atKill + 64 * 4096) << "the ring jammed on a dead server";
    }
    EXPECT_EQ(QZVAudioPlay_deinit(play), 0);
    EXPECT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), -1) << "opened with no server";

    ASSERT_TRUE(server_->start());
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);
    QZVAudioCapture* capture = ownedCapture.get();
    ASSERT_EQ(QZVAudioCapture_init(capture, 1, 16000, 16, CaptureLog::callback, &log), 0);
    TonePusher pusher(play, devicetest::makeTone(format, 440, 1.0));
    const long long soundAt = log.waitForSound(8s);
    EXPECT_GE(soundAt, 0) << "the new init did not play";
    pusher.stop();
    EXPECT_EQ(QZVAudioCapture_deinit(capture), 0);
    EXPECT_EQ(QZVAudioPlay_deinit(play), 0);
}

}  // namespace
