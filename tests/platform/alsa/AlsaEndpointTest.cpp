// The ALSA endpoints driven directly, against whatever answers on ALSA's default PCM (in CI
// a headless sound server whose default source is the monitor of its default sink).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BlockWriter.h"
#include "CaptureLog.h"
#include "DeviceCheck.h"
#include "PcmSignal.h"
#include "alsa/AlsaInputEndpoint.h"
#include "alsa/AlsaLib.h"
#include "alsa/AlsaOutputEndpoint.h"
#include "support/Slowdown.h"

namespace {

using namespace std::chrono_literals;
using devicetest::CaptureLog;
using devicetest::CaptureRecorder;
using platform::PcmFormat;

// Plays bytes block by block as the waveOut completion thread would.
bool playInBlocks(platform::OutputStream& stream, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
        if (!stream.write(bytes.data() + at, static_cast<std::uint32_t>(n))) {
            return false;
        }
    }
    return true;
}

class AlsaEndpointTest : public ::testing::Test {
  protected:
    void SetUp() override { QZV_SKIP_WITHOUT_SOUND_DEVICE(); }

    platform::AlsaOutputEndpoint output_;
    platform::AlsaInputEndpoint input_;
};

TEST_F(AlsaEndpointTest, OpensEveryLayoutExactlyWithBlocksAndChunksOnWholePeriods) {
    for (std::uint32_t bits : {8u, 16u, 24u, 32u}) {
        for (std::uint32_t channels : {1u, 2u}) {
            for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u}) {
                const PcmFormat format{channels, rate, bits};
                SCOPED_TRACE(testing::Message() << bits << "-bit " << channels << "ch " << rate);
                const std::uint32_t frameBytes = format.blockAlign();

                std::unique_ptr<platform::OutputStream> out;
                ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
                ASSERT_NE(out, nullptr);
                const std::uint32_t period = output_.report().periodFrames.load();
                if (4096 % frameBytes == 0) {
                    EXPECT_EQ(4096 % (period * frameBytes), 0u) << "period " << period;
                }
                EXPECT_GE(output_.report().bufferFrames.load(), 2 * period);
                out.reset();

                CaptureLog log(format);
                CaptureRecorder target(&log);
                std::unique_ptr<platform::InputStream> in;
                ASSERT_EQ(input_.open(format, &target, &in), platform::EndpointResult::Ok);
                ASSERT_NE(in, nullptr);
                EXPECT_EQ(input_.report().periodFrames.load(),
                          platform::AlsaInputEndpoint::periodFramesFor(format));
            }
        }
    }
}

TEST_F(AlsaEndpointTest, RefusesLayoutsThatAreNotPcmSamples) {
    const PcmFormat refused[] = {
        {2, 44100, 12}, {1, 8000, 0}, {2, 48000, 40}, {0, 44100, 16}, {1, 0, 16}};
    for (const PcmFormat& format : refused) {
        SCOPED_TRACE(testing::Message() << format.bitsPerSample << "-bit " << format.channels
                                        << "ch " << format.samplesPerSec);
        std::unique_ptr<platform::OutputStream> out;
        EXPECT_EQ(output_.open(format, &out), platform::EndpointResult::BadFormat);
        EXPECT_EQ(out, nullptr);
        CaptureLog log(PcmFormat{1, 8000, 8});
        CaptureRecorder target(&log);
        std::unique_ptr<platform::InputStream> in;
        EXPECT_EQ(input_.open(format, &target, &in), platform::EndpointResult::BadFormat);
        EXPECT_EQ(in, nullptr);
    }
}

// A block is finished when ALSA has taken it: writing is paced by the device, not instant.
TEST_F(AlsaEndpointTest, WritesArePacedByTheDevice) {
    const PcmFormat format{2, 44100, 16};
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
    const std::vector<std::uint8_t> tone = devicetest::makeTone(format, 440, 1.5, 0.1);
    const double bufferSeconds = double(output_.report().bufferFrames.load()) / 44100;

    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(playInBlocks(*out, tone));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Two cores each shared with a busy loop: 1.43-1.44 s against 1.28 in 6 runs.
    EXPECT_GE(took.count(), 1.5 - bufferSeconds - 0.15);
}

TEST_F(AlsaEndpointTest, AbortReleasesABlockedWriteAndEveryLaterOneUntilResume) {
    const PcmFormat format{2, 44100, 16};
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
    const std::vector<std::uint8_t> block(4096, 0);

    // Far more than plays before the abort: the writer is blocked on a full buffer.
    devicetest::BlockWriter completion(out.get(), 2000);
    ASSERT_TRUE(completion.waitForWritten(20, 5s));
    out->abort();
    EXPECT_TRUE(completion.finish());  // a write that stayed blocked would hang here

    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(out->write(block.data(), 4096));
    }
    // Kept under the sanitizers: under TSan on two cores each shared with a busy loop the 50
    // took 37-47 us (3 runs), a write that waited for the device would take seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "aborted writes must not wait";

    out->resume();
    EXPECT_EQ(out->framesBuffered(), 0) << "what the reset dropped is not queued";
    EXPECT_TRUE(out->write(block.data(), 4096));
    EXPECT_TRUE(out->write(block.data(), 4096));
}

TEST_F(AlsaEndpointTest, VolumeIsRememberedForTestsAndTouchesNoMixer) {
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(output_.open(PcmFormat{2, 44100, 16}, &out), platform::EndpointResult::Ok);
    out->setVolume(0x80004000u);
    EXPECT_EQ(output_.report().volume.load(), 0x80004000u);
    out->setVolume(0xFFFFFFFFu);
    EXPECT_EQ(output_.report().volume.load(), 0xFFFFFFFFu);
}

TEST_F(AlsaEndpointTest, CaptureDeliversAtTheFormatsRateOnItsOwnThreadAndStopsWhenStopped) {
    const PcmFormat format{1, 8000, 16};
    CaptureLog log(format);
    CaptureRecorder target(&log);
    std::unique_ptr<platform::InputStream> in;
    ASSERT_EQ(input_.open(format, &target, &in), platform::EndpointResult::Ok);
    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);
    ASSERT_TRUE(log.waitForBytes(1, 5s));
    // From one delivery to another, so the device's period does not blur the figure.
    const CaptureLog::Progress first = log.progress();
    std::this_thread::sleep_for(2s);  // measuring a rate needs real time to pass
    const CaptureLog::Progress last = log.progress();
    EXPECT_GT(last.bytes, first.bytes);
    if (qzvtest::judgesRealTime()) {
        // Two cores each shared with a busy loop: 15,994-16,050 B/s in 6 runs.
        EXPECT_NEAR(CaptureLog::rateBetween(first, last), 16000, 1600);
    }
    EXPECT_FALSE(log.deliveredOn(std::this_thread::get_id()));

    in->stop();
    const std::size_t atStop = log.totalBytes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.totalBytes(), atStop) << "push after stop() returned";
    in->stop();  // idempotent

    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);  // the buffer may be started again
    EXPECT_TRUE(log.waitForBytes(atStop + 3200, 5s));
    in->stop();
}

// A capture buffer that keeps the reader busy for longer than ALSA's buffer lasts: a card
// overruns (a sound server drops the excess itself), and capture goes on at its rate once
// the reader is back.
TEST_F(AlsaEndpointTest, CaptureGoesOnAfterAReaderStalledPastTheBuffer) {
    const PcmFormat format{2, 48000, 16};
    CaptureLog log(format);
    struct StallingTarget : platform::CaptureTarget {
        explicit StallingTarget(CaptureLog* l) : log(l) {}
        void push(const std::uint8_t* data, std::uint32_t bytes) override {
            if (log->totalBytes() == 0) {
                std::this_thread::sleep_for(600ms);  // ALSA holds 16 periods, 133 ms here
            }
            log->append(data, bytes);
        }
        CaptureLog* log;
    } target(&log);
    std::unique_ptr<platform::InputStream> in;
    ASSERT_EQ(input_.open(format, &target, &in), platform::EndpointResult::Ok);
    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);
    ASSERT_TRUE(log.waitForBytes(1, 5s));
    std::this_thread::sleep_for(300ms);  // past the backlog the stall left
    const CaptureLog::Progress first = log.progress();
    std::this_thread::sleep_for(1500ms);  // measuring a rate needs real time to pass
    const CaptureLog::Progress last = log.progress();
    EXPECT_GT(last.bytes, first.bytes) << "capture did not go on after the stall";
    if (qzvtest::judgesRealTime()) {
        // Two cores each shared with a busy loop: 191,686-192,388 B/s in 6 runs.
        EXPECT_NEAR(CaptureLog::rateBetween(first, last), 192000, 19200);
    }
    in->stop();
}

// Blocks of 4096 bytes split 6-byte frames; the tone survives only if the split frames are
// joined again. The monitor returns it.
TEST_F(AlsaEndpointTest, ToneInBlocksThatSplitFramesComesBackThroughTheMonitor) {
    const PcmFormat played{2, 48000, 24};
    const PcmFormat heard{1, 48000, 16};
    CaptureLog log(heard);
    CaptureRecorder target(&log);
    std::unique_ptr<platform::InputStream> in;
    ASSERT_EQ(input_.open(heard, &target, &in), platform::EndpointResult::Ok);
    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(output_.open(played, &out), platform::EndpointResult::Ok);

    // A fresh server's monitor is silent for a while: keep playing until sound comes back.
    const std::vector<std::uint8_t> tone = devicetest::makeTone(played, 440, 6.0, 0.5);
    std::thread completion([&] { playInBlocks(*out, tone); });
    long long soundAt = log.waitForSound(8s);
    ASSERT_GE(soundAt, 0) << "nothing came back from the monitor";
    ASSERT_TRUE(log.waitForBytes(static_cast<std::size_t>(soundAt) + 96000 * 2, 8s));
    completion.join();
    in->stop();

    if (!qzvtest::judgesRealTime()) {
        return;  // a writer slowed past real time leaves gaps in the tone
    }
    std::vector<std::uint8_t> bytes = log.bytes();
    std::vector<double> s = devicetest::decodeMono(heard, bytes.data(), bytes.size());
    const std::size_t from = static_cast<std::size_t>(soundAt) / 2 + 4800;  // skip the onset
    // A second of tone judged by its tenths: frames garbled by a lost join are noise in every
    // tenth after it, while a writer held up on a loaded machine leaves a gap that shifts the
    // tone's phase, which spoils the tenth it falls in but took a whole second's share to
    // 0.55 once in CI. Two cores each shared with a busy loop: 1.0000 and 0.0000 in 6 runs.
    int clean = 0;
    for (std::size_t tenth = 0; tenth < 10; ++tenth) {
        clean += devicetest::tonePower(s, from + tenth * 4800, 4800, 48000, 440) > 0.8;
    }
    EXPECT_GE(clean, 8) << "tenths of a second that hold the tone";
    EXPECT_LT(devicetest::tonePower(s, from, 48000, 48000, 1000), 0.02);
}

// Whatever fails, alsa-lib and its plugins print nothing, and no handler of ours is left.
TEST(AlsaQuietTest, FailedOpensPrintNothingAndLeaveNoErrorHandler) {
    const bool served = devicetest::soundDeviceAnswers();  // loads ALSA's configuration
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old != nullptr ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/qzv-no-server", 1);

    std::fflush(stderr);
    char path[] = "/tmp/qzv-stderr-XXXXXX";
    int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    int original = dup(2);
    dup2(capture, 2);

    platform::AlsaOutputEndpoint output;
    platform::AlsaInputEndpoint input;
    std::unique_ptr<platform::OutputStream> out;
    const platform::EndpointResult opened = output.open(PcmFormat{2, 44100, 16}, &out);
    const platform::EndpointResult probed = input.probe();
    CaptureLog log(PcmFormat{1, 8000, 16});
    CaptureRecorder target(&log);
    std::unique_ptr<platform::InputStream> in;
    const platform::EndpointResult inOpened = input.open(PcmFormat{1, 8000, 16}, &target, &in);
    out.reset();
    in.reset();

    std::fflush(stderr);
    dup2(original, 2);
    close(original);
    if (old != nullptr) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
    std::string printed;
    char chunk[256];
    lseek(capture, 0, SEEK_SET);
    for (ssize_t n; (n = read(capture, chunk, sizeof chunk)) > 0;) {
        printed.append(chunk, static_cast<std::size_t>(n));
    }
    close(capture);
    unlink(path);

    EXPECT_EQ(printed, "");
    EXPECT_EQ(snd_lib_error_set_local(nullptr), nullptr);
    if (served) {
        // The server was what answered; with it out of reach there is no device.
        EXPECT_EQ(opened, platform::EndpointResult::NoDevice);
        EXPECT_EQ(probed, platform::EndpointResult::NoDevice);
        EXPECT_EQ(inOpened, platform::EndpointResult::NoDevice);
    }
}

}  // namespace
