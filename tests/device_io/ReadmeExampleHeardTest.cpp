// The README's playback example on the sound server: its whole quarter-second tone reaches the
// default sink's monitor, the last milliseconds included, so the wait before its deinit is as
// long as the rule for when queued audio has been heard says.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "CaptureLog.h"
#include "DeviceCheck.h"
#include "PcmSignal.h"
#include "qzvaudio.h"
#include "support/OwnedHandle.h"

extern "C" int qzv_readme_example(void);

namespace {

using namespace std::chrono_literals;

TEST(ReadmeExampleHeard, ItsWholeToneReachesTheMonitor) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    const platform::PcmFormat heard{2, 44100, 16};
    devicetest::CaptureLog log(heard);
    qzvtest::OwnedCapture capture = qzvtest::createCapture();
    ASSERT_EQ(
        QZVAudioCapture_init(capture.get(), 2, 44100, 16, devicetest::CaptureLog::callback, &log),
        0);
    ASSERT_TRUE(log.waitForBytes(heard.bytesPerSec() / 10, 5s)) << "the monitor delivers nothing";
    ASSERT_EQ(qzv_readme_example(), 0);
    // What was heard before deinit reaches the callback within a capture period or two.
    ASSERT_TRUE(log.waitForBytes(log.totalBytes() + heard.bytesPerSec() * 3 / 10, 5s));
    EXPECT_EQ(QZVAudioCapture_deinit(capture.get()), 0);

    // The square wave is 11,025 frames at +-8000; from its first loud frame to its last. A
    // tail cut by deinit makes the span short; a late push only leaves a gap inside it.
    const std::vector<std::uint8_t> bytes = log.bytes();
    const std::vector<double> s = devicetest::decodeMono(heard, bytes.data(), bytes.size());
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > 0.12) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, s.size()) << "the tone was not heard";
    EXPECT_GE(last - first + 1, 11025u - 22u) << "frames heard of 11,025 (22 are half a ms)";
}

}  // namespace
