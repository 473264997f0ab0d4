// The ALSA endpoints when the sound server behind the default PCM dies and comes back. The
// server is the test's own; ALSA reads its configuration once, while the server is up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BlockWriter.h"
#include "CaptureLog.h"
#include "OwnServerTest.h"
#include "alsa/AlsaInputEndpoint.h"
#include "alsa/AlsaOutputEndpoint.h"
#include "support/Slowdown.h"

namespace {

using namespace std::chrono_literals;
using devicetest::CaptureLog;
using devicetest::CaptureRecorder;
using platform::PcmFormat;

class AlsaServerLossTest : public devicetest::OwnServerTest {
  protected:
    platform::AlsaOutputEndpoint output_;
    platform::AlsaInputEndpoint input_;
};

TEST_F(AlsaServerLossTest, CaptureStopsPushingWhenTheServerDiesAndOpensAgainOnceItIsBack) {
    const PcmFormat format{1, 16000, 16};
    CaptureLog log(format);
    CaptureRecorder target(&log);
    std::unique_ptr<platform::InputStream> in;
    ASSERT_EQ(input_.open(format, &target, &in), platform::EndpointResult::Ok);
    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);
    ASSERT_TRUE(log.waitForBytes(6400, 5s));

    server_->kill();
    EXPECT_TRUE(log.waitForQuiet(1s, 6s)) << "the capture cursor must stop";
    EXPECT_GE(input_.report().losses.load(), 1u) << "the reader must notice, not spin";
    in->stop();  // returns although the device is gone
    in.reset();
    EXPECT_EQ(input_.probe(), platform::EndpointResult::NoDevice);
    EXPECT_EQ(input_.open(format, &target, &in), platform::EndpointResult::NoDevice);

    ASSERT_TRUE(server_->start());
    EXPECT_EQ(input_.probe(), platform::EndpointResult::Ok);
    ASSERT_EQ(input_.open(format, &target, &in), platform::EndpointResult::Ok);
    const std::size_t before = log.totalBytes();
    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);
    EXPECT_TRUE(log.waitForBytes(before + 6400, 5s));
    in->stop();
}

// The probe's PCM waits for the open after it; if its server went away meanwhile, the open
// must not inherit the dead connection.
TEST_F(AlsaServerLossTest, AnOpenAfterTheServerCameBackSinceTheProbeCaptures) {
    const PcmFormat format{1, 16000, 16};
    ASSERT_EQ(input_.probe(), platform::EndpointResult::Ok);
    server_->kill();
    ASSERT_TRUE(server_->start());

    CaptureLog log(format);
    CaptureRecorder target(&log);
    std::unique_ptr<platform::InputStream> in;
    ASSERT_EQ(input_.open(format, &target, &in), platform::EndpointResult::Ok);
    ASSERT_EQ(in->start(), platform::EndpointResult::Ok);
    EXPECT_TRUE(log.waitForBytes(6400, 5s));
    in->stop();
}

// As a Windows device removed: the stream fails and says so, promptly, and heals nothing; a
// stream opened once the server is back plays. Keeping the host's time meanwhile is the
// library's part.
TEST_F(AlsaServerLossTest, PlaybackOnADeadServerFailsAndSaysSoAndANewStreamPlaysOnceItIsBack) {
    const PcmFormat format{2, 44100, 16};
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
    const std::vector<std::uint8_t> block(4096, 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(out->write(block.data(), 4096));
    }

    server_->kill();
    for (int i = 0; i < 500 && out->write(block.data(), 4096); ++i) {
    }
    ASSERT_TRUE(out->lost()) << "the loss went unnoticed";
    EXPECT_GE(output_.report().losses.load(), 1u);
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 43; ++i) {
        EXPECT_FALSE(out->write(block.data(), 4096));
    }
    if (qzvtest::judgesRealTime()) {
        EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms) << "a lost stream waited";
    }
    out->abort();  // waveOutReset on a lost stream
    out->resume();
    EXPECT_FALSE(out->write(block.data(), 4096)) << "a lost stream stays lost";
    out.reset();

    ASSERT_TRUE(server_->start());
    ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
    EXPECT_TRUE(out->write(block.data(), 4096));
    EXPECT_FALSE(out->lost());
}

}  // namespace
