// The qzvaudio command when its sound server dies under it and comes back: it says so on
// the way, sums up what was lost, and exits 1. The server is the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "OwnServerTest.h"
#include "PcmSignal.h"
#include "support/Slowdown.h"
#include "ToolRunner.h"

namespace {

using namespace std::chrono_literals;

class ToolServerLossTest : public devicetest::OwnServerTest {
  protected:
    void SetUp() override {
        OwnServerTest::SetUp();
        char name[] = "/tmp/qzvaudio-loss-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Kills the server once the tool is under way and starts it again a while later.
    void interrupt() {
        std::this_thread::sleep_for(1500ms);
        server_->kill();
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(server_->start());
    }

    std::string dir_;
};

TEST_F(ToolServerLossTest, PlaySaysTheOutputWasLostAndBackAndExitsOne) {
    const std::string path = dir_ + "/tone.raw";
    const std::vector<std::uint8_t> tone =
        devicetest::makeTone(platform::PcmFormat{2, 44100, 16}, 440, 7.0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(tone.data(), 1, tone.size(), f);
    std::fclose(f);

    const auto start = std::chrono::steady_clock::now();
    ToolRunner play({"play", "-t", "raw", "-r", "44100", "-c", "2", "-b", "16", path});
    interrupt();
    ToolResult r = play.finish();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("output device lost once, back after"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("of audio lost"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("while the output device was away"), std::string::npos) << r.err;

    // What played and what was lost make up the whole tone, and the loss is the outage's.
    unsigned long long played = 0;
    double lost = -1;
    const auto bytesAt = r.out.find("tone.raw: ");
    const auto lostAt = r.err.find("play: ");
    ASSERT_NE(bytesAt, std::string::npos) << r.out;
    ASSERT_NE(lostAt, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.out.c_str() + bytesAt, "tone.raw: %llu bytes", &played), 1) << r.out;
    ASSERT_EQ(std::sscanf(r.err.c_str() + lostAt, "play: %lf s", &lost), 1) << r.err;
    EXPECT_NEAR(double(played) / 176400 + lost, 7.0, 0.01) << r.out << r.err;
    if (qzvtest::judgesRealTime()) {
        // The server is away 2 s; reopening it and the audio it held add 0.8 s (measured).
        EXPECT_GT(lost, 1.5) << r.err;
        EXPECT_LT(lost, 3.5) << r.err;
        // The library makes up the outage's time: 7.0 s measured, 18.8 s while the tool
        // waited for every byte to reach a device.
        EXPECT_LT(took, 7.0 + 1.0) << r.out;
    }
}

TEST_F(ToolServerLossTest, RecordSaysTheInputWasLostAndBackAndExitsOne) {
    ToolRunner record({"record", "-d", "7", "-r", "16000", "-c", "1", dir_ + "/take.wav"});
    interrupt();
    ToolResult r = record.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("input device lost once, back after"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("while the input device was away"), std::string::npos) << r.err;
}

// A stopped server keeps ALSA's open waiting for half a minute: the first SIGTERM or SIGINT
// still ends the command at once, by that signal (it was ignored, and the command ended 27 s
// later).
TEST_F(ToolServerLossTest, FirstSignalEndsPlayOnAStoppedServer) {
    for (int number : {SIGTERM, SIGINT}) {
        server_->pause();
        ToolRunner play({"play", "-t", "raw", "/dev/zero"});
        std::this_thread::sleep_for(500ms);
        const auto start = std::chrono::steady_clock::now();
        play.signal(number);
        ToolResult r = play.finish();
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        server_->proceed();
        EXPECT_EQ(r.status, 128 + number) << r.out << r.err;
        // Before the 2.5 s after which the tool gives a device up as not answering.
        EXPECT_LT(took, 1.5) << "signal " << number;
    }
}

}  // namespace
