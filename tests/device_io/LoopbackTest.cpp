// Through the ten exports against the sound server: what is played comes back from the
// default source (the default sink's monitor) as the same tone, at the format's byte rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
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
    // Two cores each shared with a busy loop, 6 runs: every call one chunk, 15,764-15,976 B/s,
    // the tone's share 1.0000 at 440 Hz and 0.0000 at 1 kHz.
    EXPECT_GE(single * 10, pieces.size() * 9) << "most calls carry exactly one chunk";
    EXPECT_NEAR(rate, 16000, 1600);
    const std::vector<std::uint8_t> bytes = log.bytes();
    const std::vector<double> s = devicetest::decodeMono(heard, bytes.data(), bytes.size());
    const std::size_t from = static_cast<std::size_t>(soundAt) / 2 + 800;
    EXPECT_GT(devicetest::tonePower(s, from, 8000, 8000, 440), 0.8);
    EXPECT_LT(devicetest::tonePower(s, from, 8000, 8000, 1000), 0.02);
}

// Every layout of a width at once, side by side on the server: each plays a tone of its own
// and captures in its own layout. Each capture runs at its format's byte rate and hears every
// tone at its pitch, so no side guessed the rate, the width or the channels wrongly: a play
// that did would move its tone off its pitch (or make noise of it), a capture all of them.
class FormatTableTest : public ::testing::TestWithParam<std::uint32_t> {
  protected:
    void SetUp() override { QZV_SKIP_WITHOUT_SOUND_DEVICE(); }
};

// One pitch per layout, under the 8 kHz capture's 4 kHz, none within 3 % of another times any
// ratio of the table's rates (or twice or half that, a channel count taken wrongly).
constexpr double kLayoutTones[] = {480, 620, 800, 1010, 1190, 1530, 1800, 2280};

// A layout's capture and play, the play pushing its tone.
struct LayoutStreams {
    explicit LayoutStreams(const PcmFormat& f) : format(f), log(f) {}
    const PcmFormat format;
    CaptureLog log;
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    qzvtest::OwnedCapture capture = qzvtest::createCapture();
    std::unique_ptr<TonePusher> pusher;
    CaptureLog::Progress windowBegin{}, windowEnd{};
};

std::vector<std::unique_ptr<LayoutStreams>> layoutsOf(std::uint32_t bits) {
    std::vector<std::unique_ptr<LayoutStreams>> layouts;
    for (std::uint32_t channels : {1u, 2u}) {
        for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
            layouts.push_back(std::make_unique<LayoutStreams>(PcmFormat{channels, rate, bits}));
        }
    }
    return layouts;
}

void startCapture(LayoutStreams& l) {
    const PcmFormat& f = l.format;
    ASSERT_EQ(QZVAudioCapture_init(l.capture.get(), static_cast<std::int32_t>(f.channels),
                                   static_cast<std::int32_t>(f.samplesPerSec),
                                   static_cast<std::int32_t>(f.bitsPerSample), CaptureLog::callback,
                                   &l.log),
              0);
}

// At a tenth of full scale, eight tones mixed cannot clip.
void startPlay(LayoutStreams& l, double hz) {
    const PcmFormat& f = l.format;
    ASSERT_EQ(QZVAudioPlay_init(l.play.get(), static_cast<std::int32_t>(f.channels),
                                static_cast<std::int32_t>(f.samplesPerSec),
                                static_cast<std::int32_t>(f.bitsPerSample)),
              0);
    l.pusher = std::make_unique<TonePusher>(l.play.get(), devicetest::makeTone(f, hz, 1.0, 0.1));
}

void stopAndCheckFrames(LayoutStreams& l) {
    l.pusher->stop();
    EXPECT_FALSE(l.pusher->refused());
    for (std::uint32_t n : l.log.pieceSizes()) {
        EXPECT_EQ(n % l.format.blockAlign(), 0u) << "a chunk of " << n << " bytes";
    }
}

std::string nameOf(const PcmFormat& f) {
    return std::to_string(f.bitsPerSample) + "-bit " + std::to_string(f.channels) + "ch " +
           std::to_string(f.samplesPerSec);
}

// Whether the last tenth of a second a layout captured holds every layout's tone.
bool hearsEveryTone(const LayoutStreams& l) {
    const PcmFormat& f = l.format;
    const std::vector<std::uint8_t> bytes = l.log.bytes();
    const std::vector<double> s = devicetest::decodeMono(f, bytes.data(), bytes.size());
    const std::size_t tenth = f.samplesPerSec / 10;
    if (s.size() < tenth) {
        return false;
    }
    for (double hz : kLayoutTones) {
        if (devicetest::tonePower(s, s.size() - tenth, tenth, f.samplesPerSec, hz) <= 0.05) {
            return false;
        }
    }
    return true;
}

TEST_P(FormatTableTest, EveryLayoutPlaysAndCapturesAtItsByteRate) {
    std::vector<std::unique_ptr<LayoutStreams>> layouts = layoutsOf(GetParam());
    if (!qzvtest::judgesRealTime()) {
        // Slowed past real time, sixteen streams at once starve (under valgrind some captures
        // heard nothing in 30 s), and the rate and the tones would say nothing: one layout at
        // a time, that it plays, comes back and arrives in whole frames.
        for (auto& l : layouts) {
            SCOPED_TRACE(nameOf(l->format));
            ASSERT_NO_FATAL_FAILURE(startCapture(*l));
            ASSERT_NO_FATAL_FAILURE(startPlay(*l, 440));
            const long long soundAt = l->log.waitForSound(30s);
            ASSERT_GE(soundAt, 0) << "nothing came back";
            EXPECT_TRUE(l->log.waitForBytes(
                static_cast<std::size_t>(soundAt) + l->format.bytesPerSec() / 4, 30s));
            stopAndCheckFrames(*l);
            l.reset();
        }
        return;
    }

    for (const auto& l : layouts) {
        SCOPED_TRACE(nameOf(l->format));
        ASSERT_NO_FATAL_FAILURE(startCapture(*l));
    }
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(nameOf(layouts[i]->format));
        ASSERT_NO_FATAL_FAILURE(startPlay(*layouts[i], kLayoutTones[i]));
    }
    for (const auto& l : layouts) {
        ASSERT_GE(l->log.waitForSound(8s), 0) << nameOf(l->format) << ": nothing came back";
    }
    // The window opens once every capture hears every tone: on a loaded machine the last
    // play to start may come back long after the first.
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    for (const auto& l : layouts) {
        while (!hearsEveryTone(*l)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << nameOf(l->format) << ": not every tone came back";
            std::this_thread::sleep_for(20ms);
        }
    }
    for (const auto& l : layouts) {
        l->windowBegin = l->log.progress();
    }
    std::this_thread::sleep_for(2000ms);  // the rate of a real device needs real time
    for (const auto& l : layouts) {
        l->windowEnd = l->log.progress();
    }

    for (const auto& l : layouts) {
        const PcmFormat& f = l->format;
        SCOPED_TRACE(nameOf(f));
        stopAndCheckFrames(*l);
        // On two cores each shared with a busy loop (the server on them too), 5 runs of the
        // table: rates within 5.4 %, each tone at least 0.123 of the power (its fair share is
        // 0.125), all eight at least 0.998. A tone played at a wrong rate or decoded in a wrong
        // layout has next to none.
        EXPECT_NEAR(CaptureLog::rateBetween(l->windowBegin, l->windowEnd), f.bytesPerSec(),
                    f.bytesPerSec() * 0.1);
        // Three half seconds of the window, from a quarter of a second into it, judged by the
        // one whose faintest tone is loudest. A host thread or the server held up past a
        // ring's worth (81 ms at 44.1 kHz 32-bit stereo) silences one play for a while, its
        // tone then faint in one half second (0.027 seen), while a layout taken wrongly is
        // wrong in all three.
        const std::vector<std::uint8_t> bytes = l->log.bytes();
        const std::vector<double> s = devicetest::decodeMono(f, bytes.data(), bytes.size());
        std::vector<double> best;
        for (std::size_t half = 0; half < 3; ++half) {
            const std::size_t from = l->windowBegin.bytes / f.blockAlign() + f.samplesPerSec / 4 +
                                     half * (f.samplesPerSec / 2);
            std::vector<double> shares;
            for (double hz : kLayoutTones) {
                shares.push_back(
                    devicetest::tonePower(s, from, f.samplesPerSec / 2, f.samplesPerSec, hz));
            }
            if (best.empty() || *std::min_element(shares.begin(), shares.end()) >
                                    *std::min_element(best.begin(), best.end())) {
                best = shares;
            }
        }
        double all = 0;
        for (std::size_t i = 0; i < best.size(); ++i) {
            EXPECT_GT(best[i], 0.05) << kLayoutTones[i] << " Hz";
            all += best[i];
        }
        EXPECT_GT(all, 0.6);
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
    // A pusher slowed down on a loaded machine may leave a short gap in the window, while 16-bit
    // bytes taken for anything else would put next to nothing at 440 Hz. Two cores each shared
    // with a busy loop: 1.0000 in 6 runs.
    EXPECT_GT(
        devicetest::tonePower(s, static_cast<std::size_t>(soundAt) / 2 + 2205, 11025, 44100, 440),
        0.6);
}

}  // namespace
