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

TEST_F(AlsaServerLossTest, PlaybackOnADeadServerReturnsEveryBlockAtOnceAndReopensLater) {
    const PcmFormat format{2, 44100, 16};
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
    const std::vector<std::uint8_t> block(4096, 0);

    devicetest::BlockWriter completion(out.get(), 5000);
    completion.waitForWritten(20, 5s);
    server_->kill();
    // A write left waiting on the dead server would hang here.
    EXPECT_TRUE(completion.finish());
    EXPECT_GE(output_.report().losses.load(), 1u);

    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(out->write(block.data(), 4096));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "later blocks must not wait";
    out->abort();  // waveOutReset and waveOutClose on a lost stream
    out->resume();
    EXPECT_FALSE(out->write(block.data(), 4096));
    out.reset();
    EXPECT_EQ(output_.open(format, &out), platform::EndpointResult::NoDevice);

    ASSERT_TRUE(server_->start());
    ASSERT_EQ(output_.open(format, &out), platform::EndpointResult::Ok);
    EXPECT_TRUE(out->write(block.data(), 4096));
}

}  // namespace
