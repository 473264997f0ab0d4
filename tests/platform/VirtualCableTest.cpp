#include "virtual/VirtualCable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Slowdown.h"

namespace {

using platform::PcmFormat;
using Clock = std::chrono::steady_clock;

const PcmFormat kMono16{1, 48000, 16};

// Keeps everything pushed; lets the test wait for a condition on it.
class RecordingTarget : public platform::CaptureTarget {
  public:
    void push(const std::uint8_t* data, std::uint32_t bytes) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!heardSound_ && std::any_of(data, data + bytes, [](std::uint8_t b) { return b; })) {
            heardSound_ = true;
            firstSound_ = Clock::now();
        }
        bytes_.insert(bytes_.end(), data, data + bytes);
        changed_.notify_all();
    }

    // Waits (generously) until pred(bytes) holds; returns whether it did.
    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, deadline, [&] { return pred(bytes_); });
    }

    std::vector<std::uint8_t> bytes() {
        std::lock_guard<std::mutex> guard(lock_);
        return bytes_;
    }

    // When the first byte other than 0 arrived.
    Clock::time_point firstSound() {
        std::lock_guard<std::mutex> guard(lock_);
        return firstSound_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool heardSound_ = false;
    Clock::time_point firstSound_;
    std::vector<std::uint8_t> bytes_;
};

// Bytes that are never silence and never repeat within a few blocks.
std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 251) % 255);
    }
    return out;
}

std::ptrdiff_t find(const std::vector<std::uint8_t>& haystack,
                    const std::vector<std::uint8_t>& needle) {
    auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? -1 : at - haystack.begin();
}

// Where the first of played's blocks begins in got, each block whole and the next after it with
// nothing but silence between (a writer late with its next block leaves the cable silent a
// while, as a card plays silence); -1 while they have not all arrived so.
std::ptrdiff_t findBlocksInTurn(const std::vector<std::uint8_t>& got,
                                const std::vector<std::uint8_t>& played, std::size_t block) {
    std::ptrdiff_t first = -1;
    auto from = got.begin();
    for (std::size_t at = 0; at < played.size(); at += block) {
        const auto begin = played.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end =
            played.begin() + static_cast<std::ptrdiff_t>(std::min(at + block, played.size()));
        const auto found = std::search(from, got.end(), begin, end);
        if (found == got.end() ||
            (first >= 0 && !std::all_of(from, found, [](std::uint8_t b) { return b == 0; }))) {
            return -1;
        }
        if (first < 0) {
            first = found - got.begin();
        }
        from = found + (end - begin);
    }
    return first;
}

struct OpenCable {
    explicit OpenCable(std::uint32_t delayMs, PcmFormat format = kMono16) : cable(delayMs) {
        EXPECT_EQ(cable.input()->open(format, &target, &input), platform::EndpointResult::Ok);
        EXPECT_EQ(cable.input()->probe(), platform::EndpointResult::Ok);
        EXPECT_EQ(input->start(), platform::EndpointResult::Ok);
        EXPECT_EQ(cable.output()->open(format, &output), platform::EndpointResult::Ok);
    }
    ~OpenCable() {
        if (input) {
            input->stop();
        }
    }

    platform::VirtualCable cable;
    RecordingTarget target;
    std::unique_ptr<platform::InputStream> input;
    std::unique_ptr<platform::OutputStream> output;
};

TEST(VirtualCable, BlocksWrittenInTurnArriveWholeAndNoSoonerThanTheDelay) {
    OpenCable open(120);
    auto played = pattern(10 * 4096);
    auto written = Clock::now();
    for (std::size_t at = 0; at < played.size(); at += 4096) {
        ASSERT_TRUE(open.output->write(played.data() + at, 4096));
    }
    // Ten blocks in turn take their real-time duration, less the lead.
    auto took = Clock::now() - written;
    EXPECT_GE(took, std::chrono::milliseconds(10 * 4096 * 1000 / 96000 - 15));

    // On a busy machine this thread may come late with a block: whole blocks in turn, then.
    ASSERT_TRUE(open.target.waitFor(
        [&](const auto& got) { return findBlocksInTurn(got, played, 4096) >= 0; }));
    auto got = open.target.bytes();
    auto at = findBlocksInTurn(got, played, 4096);
    // Silence before, and the first block arrived no sooner than the delay after its write
    // (120 ms in 6 runs on two cores each shared with a busy loop).
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + at, [](std::uint8_t b) { return b == 0; }));
    EXPECT_GE(open.target.firstSound() - written, std::chrono::milliseconds(119));
    if (qzvtest::judgesRealTime()) {
        EXPECT_LT(open.target.firstSound() - written, std::chrono::milliseconds(120 + 1000));
    }
}

TEST(VirtualCable, EightBitSilenceIsTheMidpoint) {
    OpenCable open(0, PcmFormat{2, 8000, 8});
    ASSERT_TRUE(open.target.waitFor([](const auto& got) { return got.size() >= 800; }));
    auto got = open.target.bytes();
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0x80; }));
    EXPECT_EQ(got.size() % 2, 0u) << "whole frames only";
}

TEST(VirtualCable, EveryInputHearsTheSame) {
    OpenCable open(20);
    RecordingTarget second;
    std::unique_ptr<platform::InputStream> other;
    ASSERT_EQ(open.cable.input()->open(kMono16, &second, &other), platform::EndpointResult::Ok);
    ASSERT_EQ(other->start(), platform::EndpointResult::Ok);
    auto played = pattern(4096);
    ASSERT_TRUE(open.output->write(played.data(), 4096));
    for (auto* target : {&open.target, &second}) {
        EXPECT_TRUE(target->waitFor([&](const auto& got) { return find(got, played) >= 0; }));
    }
    other->stop();
    other->stop();  // idempotent
}

TEST(VirtualCable, OneFormatAndOneOutputWhileAnyStreamIsOpen) {
    platform::VirtualCable cable(0);
    RecordingTarget target;
    std::unique_ptr<platform::InputStream> input;
    std::unique_ptr<platform::OutputStream> output, second;
    ASSERT_EQ(cable.input()->open(kMono16, &target, &input), platform::EndpointResult::Ok);
    EXPECT_EQ(cable.output()->open(PcmFormat{2, 48000, 16}, &output),
              platform::EndpointResult::BadFormat);
    ASSERT_EQ(cable.output()->open(kMono16, &output), platform::EndpointResult::Ok);
    EXPECT_EQ(cable.output()->open(kMono16, &second), platform::EndpointResult::Busy);
    std::unique_ptr<platform::InputStream> other;
    EXPECT_EQ(cable.input()->open(PcmFormat{1, 44100, 16}, &target, &other),
              platform::EndpointResult::BadFormat);
    EXPECT_EQ(cable.output()->open(PcmFormat{0, 48000, 16}, &second),
              platform::EndpointResult::BadFormat);

    input.reset();
    output.reset();
    EXPECT_EQ(cable.output()->open(PcmFormat{2, 44100, 24}, &output), platform::EndpointResult::Ok);
}

TEST(VirtualCable, AbortReleasesABlockedWriteAndDropsWhatItHeld) {
    OpenCable open(0);
    auto played = pattern(48000 * 2 * 10);  // ten seconds in one write
    bool result = true;
    std::thread writer([&] { result = open.output->write(played.data(), played.size()); });
    ASSERT_TRUE(open.target.waitFor([](const auto& got) {
        return std::count_if(got.begin(), got.end(), [](std::uint8_t b) { return b != 0; }) > 0;
    }));
    auto aborted = Clock::now();
    open.output->abort();
    writer.join();
    EXPECT_FALSE(result);
    // Kept under the sanitizers: under TSan on two cores each shared with a busy loop the
    // abort took 0-3 ms (3 runs); the write it releases held ten seconds.
    EXPECT_LT(Clock::now() - aborted, std::chrono::seconds(2));

    // What follows the abort is silence: wait for a stretch of it, then check nothing more of
    // the ten seconds arrives.
    auto silentTail = [](const std::vector<std::uint8_t>& got) {
        return got.size() > 9600 &&
               std::all_of(got.end() - 9600, got.end(), [](std::uint8_t b) { return b == 0; });
    };
    ASSERT_TRUE(open.target.waitFor(silentTail));
    auto heard = open.target.bytes();
    auto nonSilent = std::count_if(heard.begin(), heard.end(), [](std::uint8_t b) { return b; });
    EXPECT_LT(nonSilent, 48000 * 2 * 5);

    // A blocked-on-nothing write after abort fails at once; resume plays again.
    EXPECT_FALSE(open.output->write(played.data(), 4096));
    open.output->resume();
    auto again = pattern(4096);
    std::reverse(again.begin(), again.end());
    EXPECT_TRUE(open.output->write(again.data(), 4096));
    EXPECT_TRUE(open.target.waitFor([&](const auto& got) { return find(got, again) >= 0; }));
}

}  // namespace
