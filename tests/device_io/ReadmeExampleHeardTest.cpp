// The README's playback example on the sound server: its whole quarter-second tone reaches the
// default sink's monitor, the last milliseconds included, so the wait before its deinit is as
// long as the rule for when queued audio has been heard says.
#include <gtest/gtest.h>

#include <algorithm>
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
using devicetest::CaptureLog;

const platform::PcmFormat kHeard{2, 44100, 16};

// Frames from the first to the last loud one of a run of the example heard on the monitor, or
// -1 when the capture itself lost audio meanwhile (an overrun on a busy machine drops a whole
// capture buffer, 25,600 bytes), which would shorten the span whatever the example did.
long heardSpan() {
    CaptureLog log(kHeard);
    qzvtest::OwnedCapture capture = qzvtest::createCapture();
    EXPECT_EQ(QZVAudioCapture_init(capture.get(), 2, 44100, 16, CaptureLog::callback, &log), 0);
    EXPECT_TRUE(log.waitForBytes(kHeard.bytesPerSec() / 10, 5s)) << "the monitor delivers nothing";
    const CaptureLog::Progress before = log.progress();
    EXPECT_EQ(qzv_readme_example(), 0);
    // What was heard before deinit reaches the callback within a capture period or two.
    EXPECT_TRUE(log.waitForBytes(log.totalBytes() + kHeard.bytesPerSec() * 3 / 10, 5s));
    const CaptureLog::Progress after = log.progress();
    EXPECT_EQ(QZVAudioCapture_deinit(capture.get()), 0);
    if (CaptureLog::rateBetween(before, after) < kHeard.bytesPerSec() * 0.9) {
        return -1;
    }

    // The square wave is 11,025 frames at +-8000. A tail cut by deinit makes the span short; a
    // late push only leaves a gap inside it.
    const std::vector<std::uint8_t> bytes = log.bytes();
    const std::vector<double> s = devicetest::decodeMono(kHeard, bytes.data(), bytes.size());
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > 0.12) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < s.size() ? static_cast<long>(last - first + 1) : 0;
}

TEST(ReadmeExampleHeard, ItsWholeToneReachesTheMonitor) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    long span = -1;
    for (int run = 0; run < 5 && span < 0 && !HasFailure(); ++run) {
        span = heardSpan();
    }
    ASSERT_GE(span, 0) << "the capture lost audio in each of five runs";
    EXPECT_GE(span, 11025 - 22) << "frames heard of 11,025 (22 are half a ms)";
}

}  // namespace
