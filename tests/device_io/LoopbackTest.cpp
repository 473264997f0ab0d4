// Through the ten exports against the sound server: what is played comes back from the
// default source (the default sink's monitor) as the same tone, at the format's byte rate.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CaptureLog.h"
#include "DeviceCheck.h"
#include "PcmSignal.h"
#include "TonePusher.h"
#include "qzvaudio.h"
#include "support/OwnedHandle.h"
#include "support/Slowdown.h"

namespace {

using namespace std::chrono_literals;
using devicetest::CaptureLog;
using devicetest::TonePusher;
using platform::PcmFormat;

// The chunk the capture callback receives: an eighth of a second, at most 1600 bytes,
// whole frames.
std::uint32_t chunkBytes(const PcmFormat& f) {
    std::uint32_t size = std::min<std::uint32_t>(f.bytesPerSec() / 8, 1600);
    return size - size % f.blockAlign();
}

// Bytes per second delivered after the first sound, from the callbacks' arrival: counts
// what arrived after the first callback of the window until the last one.
double measuredRate(const CaptureLog& log, std::chrono::milliseconds window) {
    const CaptureLog::Progress start = log.progress();
    std::this_thread::sleep_for(window);  // the rate of a real device needs real time
    return CaptureLog::rateBetween(start, log.progress());
}

class LoopbackTest : public ::testing::Test {
  protected:
    void SetUp() override { QZV_SKIP_WITHOUT_SOUND_DEVICE(); }
};

TEST_F(LoopbackTest, ToneComesBackInChunksAtTheByteRateOnTheWorkerThread) {
    const PcmFormat played{2, 44100, 16};
    const PcmFormat heard{1, 8000, 16};
    CaptureLog log(heard);
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    qzvtest::OwnedCapture capture = qzvtest::createCapture();
    ASSERT_EQ(QZVAudioCapture_init(capture.get(), 1, 8000, 16, CaptureLog::callback, &log), 0);
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
    TonePusher pusher(play.get(), devicetest::makeTone(played, 440, 1.0));

    long long soundAt = log.waitForSound(8s);
    ASSERT_GE(soundAt, 0) << "the tone never came back";
    const double rate = measuredRate(log, 2s);
    ASSERT_TRUE(log.waitForBytes(static_cast<std::size_t>(soundAt) + 16000 * 2, 5s));
    pusher.stop();
    EXPECT_FALSE(pusher.refused());
    EXPECT_EQ(QZVAudioPlay_deinit(play.get()), 0);
    EXPECT_EQ(QZVAudioCapture_deinit(capture.get()), 0);

    // 1600-byte chunks; a region that wraps the capture buffer comes as two whole-chunk calls.
    const std::vector<std::uint32_t> pieces = log.pieceSizes();
    ASSERT_FALSE(pieces.empty());
    std::size_t single = 0;
    for (std::uint32_t n : pieces) {
        EXPECT_EQ(n % 1600, 0u) << n;
        single += n == 1600;
    }
    EXPECT_FALSE(log.deliveredOn(std::this_thread::get_id()));

    if (!qzvtest::judgesRealTime()) {
        return;  // slowed past real time, the tone has gaps and the worker comes late
    }
    EXPECT_GE(single * 10, pieces.size() * 9) << "most calls carry exactly one chunk";
    EXPECT_NEAR(rate, 16000, 1600);
    const std::vector<std::uint8_t> bytes = log.bytes();
    const std::vector<double> s = devicetest::decodeMono(heard, bytes.data(), bytes.size());
    const std::size_t from = static_cast<std::size_t>(soundAt) / 2 + 800;
    EXPECT_GT(devicetest::tonePower(s, from, 8000, 8000, 440), 0.8);
    EXPECT_LT(devicetest::tonePower(s, from, 8000, 8000, 1000), 0.02);
}

// Plays each layout and captures it in the same layout: the capture runs at the format's
// byte rate, and the tone comes back at its own pitch, so neither side guessed the rate,
// the width or the channels wrongly.
class FormatTableTest : public ::testing::TestWithParam<std::uint32_t> {
  protected:
    void SetUp() override { QZV_SKIP_WITHOUT_SOUND_DEVICE(); }
};

TEST_P(FormatTableTest, EveryLayoutPlaysAndCapturesAtItsByteRate) {
    const std::uint32_t bits = GetParam();
    for (std::uint32_t channels : {1u, 2u}) {
        for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
            const PcmFormat format{channels, rate, bits};
            SCOPED_TRACE(testing::Message() << bits << "-bit " << channels << "ch " << rate);
            CaptureLog log(format);
            qzvtest::OwnedPlay play = qzvtest::createPlay();
            qzvtest::OwnedCapture capture = qzvtest::createCapture();
            ASSERT_EQ(
                QZVAudioCapture_init(capture.get(), static_cast<std::int32_t>(channels),
                                     static_cast<std::int32_t>(rate),
                                     static_cast<std::int32_t>(bits), CaptureLog::callback, &log),
                0);
            ASSERT_EQ(
                QZVAudioPlay_init(play.get(), static_cast<std::int32_t>(channels),
                                  static_cast<std::int32_t>(rate), static_cast<std::int32_t>(bits)),
                0);
            TonePusher pusher(play.get(), devicetest::makeTone(format, 440, 1.0));
            const long long soundAt = log.waitForSound(8s);
            ASSERT_GE(soundAt, 0) << "the tone never came back";
            const double measured = measuredRate(log, 1500ms);
            const std::size_t need =
                static_cast<std::size_t>(soundAt) + format.bytesPerSec() / 2 + chunkBytes(format);
            ASSERT_TRUE(log.waitForBytes(need, 5s));
            pusher.stop();
            EXPECT_FALSE(pusher.refused());
            if (!qzvtest::judgesRealTime()) {
                continue;  // slowed past real time, the rate and the tone say nothing
            }
            EXPECT_NEAR(measured, format.bytesPerSec(), format.bytesPerSec() * 0.1);
            const std::vector<std::uint8_t> bytes = log.bytes();
            const std::vector<double> s =
                devicetest::decodeMono(format, bytes.data(), bytes.size());
            const std::size_t from = static_cast<std::size_t>(soundAt) / format.blockAlign();
            EXPECT_GT(devicetest::tonePower(s, from + rate / 20, rate / 4, rate, 440), 0.6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bits, FormatTableTest, ::testing::Values(8u, 16u, 24u, 32u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "bit";
                         });

// A 12-bit request is refused by the device and retried with 16-bit samples, which play.
TEST_F(LoopbackTest, TwelveBitRequestPlaysAsSixteenBit) {
    const PcmFormat sixteen{2, 44100, 16};
    const PcmFormat heard{1, 44100, 16};
    CaptureLog log(heard);
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    qzvtest::OwnedCapture capture = qzvtest::createCapture();
    ASSERT_EQ(QZVAudioCapture_init(capture.get(), 1, 44100, 16, CaptureLog::callback, &log), 0);
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 12), 0);
    TonePusher pusher(play.get(), devicetest::makeTone(sixteen, 440, 1.0));
    const long long soundAt = log.waitForSound(8s);
    ASSERT_GE(soundAt, 0) << "the 12-bit request did not play";
    ASSERT_TRUE(log.waitForBytes(static_cast<std::size_t>(soundAt) + 44100, 5s));
    pusher.stop();
    if (!qzvtest::judgesRealTime()) {
        return;  // a pusher slowed past real time leaves gaps in the tone
    }
    const std::vector<std::uint8_t> bytes = log.bytes();
    const std::vector<double> s = devicetest::decodeMono(heard, bytes.data(), bytes.size());
    // The same bar as the format table: a pusher slowed down on a loaded machine may leave a
    // short gap in the window, while 16-bit bytes taken for anything else would put next to
    // nothing at 440 Hz.
    EXPECT_GT(
        devicetest::tonePower(s, static_cast<std::size_t>(soundAt) / 2 + 2205, 11025, 44100, 440),
        0.6);
}

}  // namespace
