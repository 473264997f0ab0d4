// The qzvaudio command when its sound server dies under it and comes back: it says so on
// the way, sums up what was lost, and exits 1. The server is the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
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

// A file waits for the device and loses nothing; a pipe may be live, and keeps real time,
// saying what it dropped. Either way the outage is told and the exit status is 1.
TEST_F(ToolServerLossTest, PlaySaysTheOutputWasLostAndBackAndExitsOne) {
    const std::string path = dir_ + "/tone.raw";
    const std::vector<std::uint8_t> tone =
        devicetest::makeTone(platform::PcmFormat{2, 44100, 16}, 440, 7.0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(tone.data(), 1, tone.size(), f);
    std::fclose(f);

    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "from a pipe" : "from a file");
        const auto start = std::chrono::steady_clock::now();
        ToolRunner play(
            {"play", "-t", "raw", "-r", "44100", "-c", "2", "-b", "16", live ? "-" : path});
        std::thread outage([this] { interrupt(); });
        ToolResult r = play.finish(live ? std::string(tone.begin(), tone.end()) : std::string());
        outage.join();
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("output device lost once, back after"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("play: "), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

        unsigned long long played = 0;
        double lost = -1;
        const auto bytesAt = r.out.find(live ? "standard input: " : "tone.raw: ");
        const auto lostAt = r.out.find("s of audio lost");
        ASSERT_NE(bytesAt, std::string::npos) << r.out;
        ASSERT_NE(lostAt, std::string::npos) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + bytesAt, "%*[^:]: %llu bytes", &played), 1) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind(", ", lostAt) + 2, "%lf", &lost), 1)
            << r.out;
        if (!live) {
            // Pushed again from where the device stopped: every byte played.
            EXPECT_EQ(played, tone.size()) << r.out;
            EXPECT_EQ(lost, 0.0) << r.out;
            EXPECT_NE(r.err.find("played again once it was back"), std::string::npos) << r.err;
            // It waited out the 2 s the server was away (9.6 s measured).
            EXPECT_GT(took, 7.0 + 1.5) << r.out;
            continue;
        }
        EXPECT_NE(r.err.find("while the output device was away"), std::string::npos) << r.err;
        // What played and what was lost make up the whole tone, and the loss is the outage's.
        EXPECT_NEAR(double(played) / 176400 + lost, 7.0, 0.1) << r.out << r.err;
        if (qzvtest::judgesRealTime()) {
            // The server is away 2 s; reopening it and the audio it held add 0.8 s (measured).
            EXPECT_GT(lost, 1.5) << r.out;
            EXPECT_LT(lost, 3.5) << r.out;
            // Real time kept: 7.0 s measured, 18.8 s while the tool waited for every byte to
            // reach a device.
            EXPECT_LT(took, 7.0 + 1.0) << r.out;
        }
    }
}

// A server that stands still (SIGSTOP) 3 s under a file: what its monitor hears is the
// file, every frame once, but for what the stopped stream held when the library gave it up
// (0-42 ms measured, through ALSA and the server's own protocol; pushing that again too
// repeated 38-48 ms). A player that went on in real time was heard for 1.6-3.4 s of 6.
TEST_F(ToolServerLossTest, PlayOfAFileWaitsForAServerThatStandsStill) {
    if (std::system("command -v parec >/dev/null") != 0) {
        GTEST_SKIP() << "parec is not installed (.ci/install-deps.sh installs it)";
    }
    // Each frame numbered: left the low 16 bits, right 0x4000 and the bits above.
    const std::uint32_t frames = 4 * 44100;
    std::vector<std::uint16_t> ramp;
    for (std::uint32_t i = 0; i < frames; ++i) {
        ramp.push_back(std::uint16_t(i & 0xFFFF));
        ramp.push_back(std::uint16_t(0x4000 | (i >> 16)));
    }
    const std::string path = dir_ + "/ramp.raw";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(ramp.data(), 2, ramp.size(), f);
    std::fclose(f);
    const std::string heardPath = dir_ + "/heard.raw";
    ASSERT_EQ(std::system(("parec --raw --format=s16le --rate=44100 --channels=2 "
                           "-d qzv_sink.monitor > " +
                           heardPath + " & echo $! > " + dir_ + "/parec.pid")
                              .c_str()),
              0);
    std::this_thread::sleep_for(500ms);

    ToolRunner play({"play", "-t", "raw", path});
    std::this_thread::sleep_for(1500ms);
    server_->pause();
    std::this_thread::sleep_for(3s);
    server_->proceed();
    ToolResult r = play.finish();
    std::this_thread::sleep_for(500ms);
    std::system(("kill $(cat " + dir_ + "/parec.pid)").c_str());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("output device lost once"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 0.0 s of audio lost"), std::string::npos) << r.out;

    std::FILE* in = std::fopen(heardPath.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<bool> seen(frames);
    std::uint32_t heard = 0;
    std::uint32_t repeated = 0;
    for (std::uint16_t frame[2]; std::fread(frame, 2, 2, in) == 2;) {
        if ((frame[1] & 0xC000) != 0x4000) {
            continue;  // silence, the server's own
        }
        const std::uint32_t i = std::uint32_t(frame[1] & 0x3FFF) << 16 | frame[0];
        ASSERT_LT(i, frames);
        (seen[i] ? repeated : heard) += 1;
        seen[i] = true;
    }
    std::fclose(in);
    EXPECT_GT(heard, frames - 4410) << "at most 100 ms unheard";
    EXPECT_LT(repeated, 441u);
}

TEST_F(ToolServerLossTest, RecordSaysTheInputWasLostAndBackAndExitsOne) {
    ToolRunner record({"record", "-d", "7", "-r", "16000", "-c", "1", dir_ + "/take.wav"});
    interrupt();
    ToolResult r = record.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("input device lost once, back after"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("while the input device was away"), std::string::npos) << r.err;
}

// A server that never comes back: the summary's loss is what the recording is short of,
// which with what was kept makes up the duration asked for (it said 0.0 s).
TEST_F(ToolServerLossTest, RecordCountsALossThatNeverEnds) {
    ToolRunner record({"record", "-d", "4", "-r", "16000", "-c", "1", dir_ + "/take.wav"});
    std::this_thread::sleep_for(1500ms);
    server_->kill();
    ToolResult r = record.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("input device lost once, still lost"), std::string::npos) << r.out;
    unsigned long long kept = 0;
    double lost = -1;
    const auto keptAt = r.out.find("take.wav: ");
    const auto lostAt = r.err.find("record: ");
    ASSERT_NE(keptAt, std::string::npos) << r.out;
    ASSERT_NE(lostAt, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.out.c_str() + keptAt, "take.wav: %llu bytes", &kept), 1) << r.out;
    ASSERT_EQ(std::sscanf(r.err.c_str() + lostAt, "record: %lf s of audio not captured", &lost), 1)
        << r.err;
    EXPECT_GT(lost, 1.0) << r.err;
    EXPECT_NEAR(double(kept) / 32000 + lost, 4.0, 0.01) << r.out << r.err;
}

// A stopped server keeps ALSA's open waiting for half a minute: the first SIGTERM or SIGINT
// still ends the command at once, by that signal (it was ignored, and the command ended 27 s
// later). So it does while a file waits for a server that stopped under it.
TEST_F(ToolServerLossTest, FirstSignalEndsPlayOnAStoppedServer) {
    const std::string path = dir_ + "/silence.raw";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<char> silence(176400 * 10);
    std::fwrite(silence.data(), 1, silence.size(), f);
    std::fclose(f);
    for (auto [number, playing] :
         {std::pair{SIGTERM, false}, std::pair{SIGINT, false}, std::pair{SIGTERM, true}}) {
        SCOPED_TRACE(playing ? "stopped while playing a file" : "stopped before");
        if (!playing) {
            server_->pause();
        }
        ToolRunner play({"play", "-t", "raw", playing ? path : "/dev/zero"});
        if (playing) {
            std::this_thread::sleep_for(1s);
            server_->pause();
            std::this_thread::sleep_for(3s);  // the library has given the device up
        }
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
