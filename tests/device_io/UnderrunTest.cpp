// A host that stalls: the ring and ALSA's buffer run dry, the device underruns, and when the
// host pushes again the tone plays again, without an error and without a new init.
#include <gtest/gtest.h>

#include <chrono>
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

// The longest run of samples quieter than threshold in samples[from, to).
std::size_t longestQuiet(const std::vector<double>& s, std::size_t from, std::size_t to) {
    std::size_t best = 0, run = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
        run = std::abs(s[i]) < 0.02 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST(UnderrunTest, HostThatStallsHalfASecondPlaysOnWhenItPushesAgain) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    const PcmFormat played{2, 44100, 16};
    const PcmFormat heard{1, 16000, 16};
    CaptureLog log(heard);
    const qzvtest::OwnedPlay ownedPlay = qzvtest::createPlay();
    const qzvtest::OwnedCapture ownedCapture = qzvtest::createCapture();
    QZVAudioPlay* play = ownedPlay.get();
    QZVAudioCapture* capture = ownedCapture.get();
    ASSERT_EQ(QZVAudioCapture_init(capture, 1, 16000, 16, CaptureLog::callback, &log), 0);
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);
    TonePusher pusher(play, devicetest::makeTone(played, 440, 1.0));
    const long long soundAt = log.waitForSound(8s);
    ASSERT_GE(soundAt, 0) << "the tone never came back";
    ASSERT_TRUE(log.waitForBytes(static_cast<std::size_t>(soundAt) + 32000, 5s));

    // The ring holds about 160 ms and ALSA about 50 ms: half a second empties both.
    const std::size_t beforeStall = log.totalBytes();
    pusher.pause();
    std::this_thread::sleep_for(500ms);
    pusher.resume();
    const std::size_t atResume = log.totalBytes();
    ASSERT_TRUE(log.waitForBytes(atResume + 3 * 32000, 8s));
    pusher.stop();
    EXPECT_FALSE(pusher.refused()) << "playData answered -1 after the underrun";
    EXPECT_EQ(QZVAudioPlay_deinit(play), 0);
    EXPECT_EQ(QZVAudioCapture_deinit(capture), 0);

    const std::vector<std::uint8_t> bytes = log.bytes();
    const std::vector<double> s = devicetest::decodeMono(heard, bytes.data(), bytes.size());
    // Two cores each shared with a busy loop, 6 runs: gaps of 4,409-4,627 samples, the tone back
    // at 1.0000 of the power.
    // The stall shows as a gap (so the device really ran dry) ...
    EXPECT_GE(longestQuiet(s, beforeStall / 2, atResume / 2 + 16000), 3200u)
        << "no gap of 200 ms: the stall did not starve the device";
    // ... and the tone is back once the host pushes again (a pusher slowed past real time
    // leaves gaps of its own in it).
    if (qzvtest::judgesRealTime()) {
        EXPECT_GT(devicetest::tonePower(s, atResume / 2 + 24000, 16000, 16000, 440), 0.8);
    }
}

}  // namespace
