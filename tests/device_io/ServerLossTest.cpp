// Through the exports, with a sound server of the test's own that is killed and started
// again. ALSA reads its configuration once, so every handle is opened while it is up first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "CaptureLog.h"
#include "PcmSignal.h"
#include "OwnServerTest.h"
#include "SoundServer.h"
#include "TonePusher.h"
#include "qzvaudio.h"
#include "support/OwnedHandle.h"
#include "support/Slowdown.h"
#include "winapi/KernelControl.h"

namespace {

using namespace std::chrono_literals;
using devicetest::CaptureLog;
using devicetest::TonePusher;
using platform::PcmFormat;

const PcmFormat kToneFormat{2, 44100, 16};

class ServerLossTest : public devicetest::OwnServerTest {
  protected:
    // With the server up, a playback handle pushing a 440 Hz tone and a capture handle on the
    // monitor, once the tone is heard; what an earlier call opened is closed first.
    void playToneHeard() {
        stopTone();
        ASSERT_TRUE(server_->start());
        log_ = std::make_unique<CaptureLog>(PcmFormat{1, 16000, 16});
        play_ = qzvtest::createPlay();
        capture_ = qzvtest::createCapture();
        ASSERT_EQ(QZVAudioPlay_init(play_.get(), 2, 44100, 16), 0);
        ASSERT_EQ(
            QZVAudioCapture_init(capture_.get(), 1, 16000, 16, CaptureLog::callback, log_.get()),
            0);
        pusher_ =
            std::make_unique<TonePusher>(play_.get(), devicetest::makeTone(kToneFormat, 440, 1.0));
        ASSERT_GE(log_->waitForSound(8s), 0) << "nothing heard before the server went away";
    }

    // The pusher first, then the capture that writes into the log.
    void stopTone() {
        pusher_.reset();
        capture_.reset();
        play_.reset();
        log_.reset();
    }
    void TearDown() override { stopTone(); }

    std::unique_ptr<CaptureLog> log_;
    qzvtest::OwnedPlay play_;
    qzvtest::OwnedCapture capture_;
    std::unique_ptr<TonePusher> pusher_;
};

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

using Clock = std::chrono::steady_clock;

// Calls left to the server: the library's device calls, each on a thread of its own.
std::size_t callsLeft() {
    return platform::kernel::openHandles().threads;
}

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A call that began at t returned within bar ms: judged at real-time speed only. On two cores
// each shared with a busy loop (3 runs) the deinits took 200-204 ms against 250 and 1300, the
// inits and the destroy 0-3 ms.
void expectReturnedWithin(Clock::time_point t, long long bar, const char* call) {
    const long long took = msSince(t);
    if (qzvtest::judgesRealTime()) {
        EXPECT_LE(took, bar) << call << " waited on the server";
    }
}

// How the server goes away for a while and comes back, as a host's machine would see it.
struct Outage {
    const char* name;
    std::chrono::milliseconds lasts;
    bool (*begin)(devicetest::SoundServer&);
    bool (*end)(devicetest::SoundServer&);
    // The ring is taken at least this share of real time over the outage (0: not checked).
    double atLeast = 0;
};

const Outage kOutages[] = {
    {"killed and started again", 3s, [](devicetest::SoundServer& s) { return s.kill(), true; },
     [](devicetest::SoundServer& s) { return s.start(); }},
    {"stopped for five seconds", 5s, [](devicetest::SoundServer& s) { return s.pause(), true; },
     [](devicetest::SoundServer& s) { return s.proceed(), true; }},
    {"sink suspended for three seconds", 3s,
     [](devicetest::SoundServer& s) { return s.suspendSink(true); },
     [](devicetest::SoundServer& s) { return s.suspendSink(false); }},
    // Long enough that a reopened device that does not play is seen through, and more than
    // once.
    {"sink suspended for eight seconds", 8s,
     [](devicetest::SoundServer& s) { return s.suspendSink(true); },
     [](devicetest::SoundServer& s) { return s.suspendSink(false); }, 0.7},
};

TEST_F(ServerLossTest, PlaybackComesBackByItselfAfterEachOutageAndKeepsTimeMeanwhile) {
    const double bytesPerSecond = kToneFormat.bytesPerSec();
    for (const Outage& outage : kOutages) {
        SCOPED_TRACE(outage.name);
        ASSERT_NO_FATAL_FAILURE(playToneHeard());
        TonePusher& pusher = *pusher_;

        const std::uint64_t atBegin = pusher.accepted();
        const auto begun = Clock::now();
        ASSERT_TRUE(outage.begin(*server_));
        std::this_thread::sleep_for(outage.lasts);
        const std::uint64_t taken = pusher.accepted() - atBegin;
        const double seconds = static_cast<double>(msSince(begun)) / 1000;
        ASSERT_TRUE(outage.end(*server_));
        // A ring's worth may come back at once when the device goes; the rest keeps time. On two
        // cores each shared with a busy loop (3 runs) the pusher took at most 0.76 of this.
        EXPECT_LE(static_cast<double>(taken), 1.2 * bytesPerSecond * seconds + 8 * 4096)
            << "playData ran ahead of real time with the device away";
        if (qzvtest::judgesRealTime()) {
            EXPECT_GE(static_cast<double>(taken), outage.atLeast * bytesPerSecond * seconds)
                << "playData fell behind real time with the device away";
        }
        std::printf("%s: taken at %.2f of real time\n", outage.name,
                    static_cast<double>(taken) / bytesPerSecond / seconds);

        // Buffered audio from before the outage is gone within a second.
        std::this_thread::sleep_for(1s);
        const std::size_t after = log_->bytes().size();
        EXPECT_GE(log_->waitForSound(15s, 0.05, after), 0) << "the tone did not come back";
        EXPECT_FALSE(pusher.refused()) << "playData answered -1";
        pusher.stop();
        EXPECT_EQ(QZVAudioCapture_deinit(capture_.get()), 0);
        EXPECT_EQ(QZVAudioPlay_deinit(play_.get()), 0);
    }
}

// Whether the ring ran dry before the server stopped: the device then waits inside ALSA's
// recovery from the underrun, where nothing can interrupt it.
struct Stop {
    const char* name;
    bool underrunFirst;
};

const Stop kStops[] = {{"stopped while playing", false},
                       {"stopped after the ring ran dry, pushed on", true}};

TEST_F(ServerLossTest, NoCallWaitsOnAStoppedServerAndWhatWasLeftClosesWhenItGoesOn) {
    for (const Stop& stop : kStops) {
        SCOPED_TRACE(stop.name);
        ASSERT_NO_FATAL_FAILURE(playToneHeard());
        TonePusher& pusher = *pusher_;
        QZVAudioPlay* const play = play_.get();
        QZVAudioCapture* const capture = capture_.get();
        CaptureLog& log = *log_;

        if (stop.underrunFirst) {
            pusher.pause();
            std::this_thread::sleep_for(1s);  // the ring and ALSA's buffer run dry
        }
        server_->pause();
        if (stop.underrunFirst) {
            pusher.resume();
            std::this_thread::sleep_for(1s);
        }
        std::this_thread::sleep_for(500ms);
        pusher.stop();
        auto t = Clock::now();
        EXPECT_EQ(QZVAudioPlay_deinit(play), 0);
        expectReturnedWithin(t, 250, "playback deinit");
        t = Clock::now();
        EXPECT_EQ(QZVAudioCapture_deinit(capture), 0);
        expectReturnedWithin(t, 1300, "capture deinit");
        t = Clock::now();
        EXPECT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), -1) << "opened on a stopped server";
        expectReturnedWithin(t, 2500, "playback init");
        t = Clock::now();
        EXPECT_EQ(QZVAudioCapture_init(capture, 1, 16000, 16, CaptureLog::callback, &log), 0);
        expectReturnedWithin(t, 2500, "capture init");
        t = Clock::now();
        EXPECT_EQ(QZVAudioCapture_deinit(capture), 0);
        expectReturnedWithin(t, 1300, "the second capture deinit");
        qzvtest::OwnedPlay second = qzvtest::createPlay();
        t = Clock::now();
        EXPECT_EQ(QZVAudioPlay_destroy(second.release()), 0);
        expectReturnedWithin(t, 250, "playback destroy");
        EXPECT_GE(callsLeft(), 1u) << "nothing was left to the server";

        server_->proceed();
        // Once the server answers, every call left to it ends.
        const auto until = Clock::now() + 10s;
        while (callsLeft() > 0 && Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(callsLeft(), 0u);
        ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);
        ASSERT_EQ(QZVAudioCapture_init(capture, 1, 16000, 16, CaptureLog::callback, &log), 0);
        const std::size_t from = log.bytes().size();
        TonePusher again(play, devicetest::makeTone(kToneFormat, 440, 1.0));
        EXPECT_GE(log.waitForSound(10s, 0.05, from), 0) << "nothing played once the server went on";
    }
}

}  // namespace
