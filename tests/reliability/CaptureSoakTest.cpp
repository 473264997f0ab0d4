// Ten minutes of capture on the test clock, with random silences: every byte the callback gets
// is the next byte of the input's pattern. Bytes go missing only where the watchdog restarted
// the device after a silent second, and then only what the device held short of a whole chunk;
// each restart is accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

#include "qzvaudio.h"

#include "capture/CaptureFixture.h"
#include "support/HangGuard.h"
#include "testing/ReaderBarrier.h"

namespace {

constexpr std::uint32_t kBytesPerMs = 192;  // 48 kHz stereo 16-bit
constexpr std::uint32_t kFrameBytes = 4;
constexpr std::uint32_t kChunkBytes = 1600;
constexpr std::uint64_t kSoakMs = 10 * 60 * 1000;
constexpr std::uint32_t kSilentMs = 1000;  // the watchdog's second
constexpr std::uint32_t kStepMs = 250;     // how far a silence moves the clock at a time

// Checks every delivered byte against the pattern, from where the test says it goes on.
class SequenceVerifier {
  public:
    static void onAudio(void* self, const void* data, std::uint32_t bytes) {
        static_cast<SequenceVerifier*>(self)->take(static_cast<const std::uint8_t*>(data), bytes);
    }
    std::uint64_t delivered() const { return delivered_.load(); }
    std::uint64_t wrongBytes() const { return wrong_.load(); }
    std::uint64_t oddPieces() const { return odd_.load(); }
    // Test thread, while the worker waits: the pattern goes on at position.
    void expectAt(std::uint64_t position) { next_.store(position); }

  private:
    void take(const std::uint8_t* data, std::uint32_t bytes) {
        if (bytes == 0 || bytes % kChunkBytes != 0) {
            odd_.fetch_add(1);
        }
        const std::uint64_t from = next_.load();
        std::uint64_t wrong = 0;
        for (std::uint32_t i = 0; i < bytes; ++i) {
            wrong += data[i] != platform::VirtualInput::patternByte(from + i);
        }
        wrong_.fetch_add(wrong);
        next_.store(from + bytes);
        delivered_.fetch_add(bytes);
    }

    // The worker writes them, the test thread reads them while the worker waits.
    std::atomic<std::uint64_t> next_{0};
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> wrong_{0};
    std::atomic<std::uint64_t> odd_{0};
};

class CaptureSoak : public captest::CaptureFixture {};

TEST_F(CaptureSoak, TenMinutesWithSilencesLoseBytesOnlyAtRestartsAndEachIsAccountedFor) {
    qzvtest::HangGuard guard("the capture soak", std::chrono::minutes(5));
    std::mt19937 random(20261223);
    SequenceVerifier verifier;
    QZVAudioCapture* capture = QZVAudioCapture_create();
    ASSERT_EQ(QZVAudioCapture_init(capture, 2, 48000, 16, SequenceVerifier::onAudio, &verifier), 0);
    ASSERT_TRUE(clock_->awaitWaiters(1));

    std::uint64_t elapsedMs = 0;
    std::uint64_t lost = 0;
    std::uint64_t restarts = 0;
    std::uint64_t gaps = 0;
    std::uint64_t silences = 0;
    std::uint64_t carriedUs = 0;  // the part of a millisecond not yet moved on the clock
    while (elapsedMs < kSoakMs) {
        // Up to twelve chunks at a time (the buffer holds sixteen), in whole frames that seldom
        // end a chunk.
        const std::uint32_t bytes =
            kFrameBytes * std::uniform_int_distribution<std::uint32_t>(1, 4800)(random);
        input_->capture(bytes);
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));

        if (std::uniform_int_distribution<int>(0, 299)(random) != 0) {
            carriedUs += bytes * 1000ull / kBytesPerMs;
            clock_->advance(static_cast<std::uint32_t>(carriedUs / 1000));
            elapsedMs += carriedUs / 1000;
            carriedUs %= 1000;
            continue;
        }

        // A silence, from the start of the worker's wait: each silent second restarts.
        ++silences;
        const std::uint32_t silentMs =
            std::uniform_int_distribution<std::uint32_t>(50, 3200)(random);
        const std::size_t probes = input_->probeTicks().size();
        for (std::uint32_t passed = 0; passed < silentMs;) {
            ASSERT_TRUE(awaitWorkerWait());
            const std::uint32_t step = std::min(kStepMs, silentMs - passed);
            clock_->advance(step);
            passed += step;
        }
        ASSERT_TRUE(awaitWorkerWait());
        elapsedMs += silentMs;
        const std::uint64_t restartsNow = input_->probeTicks().size() - probes;
        ASSERT_EQ(restartsNow, silentMs / kSilentMs) << "a silence of " << silentMs << " ms";
        if (restartsNow == 0) {
            continue;  // the pattern goes on where it stopped
        }
        // The restart dropped what the buffer held short of a chunk, and nothing more.
        restarts += restartsNow;
        const std::uint64_t missing = input_->patternPosition() - verifier.delivered() - lost;
        ASSERT_LT(missing, kChunkBytes);
        gaps += missing > 0;
        lost += missing;
        verifier.expectAt(input_->patternPosition());
    }
    joiningWorker([&] { EXPECT_EQ(QZVAudioCapture_destroy(capture), 0); });

    EXPECT_EQ(verifier.wrongBytes(), 0u);
    EXPECT_EQ(verifier.oddPieces(), 0u);
    // All the rest was delivered, but for the last partial chunk that destroy dropped.
    const std::uint64_t pushed = input_->patternPosition();
    EXPECT_LT(pushed - verifier.delivered() - lost, kChunkBytes);
    EXPECT_GT(restarts, 0u);
    EXPECT_GT(gaps, 0u);
    std::printf(
        "capture soak: %.1f s of audio over %.1f s of clock, %llu silences, %llu restarts, "
        "%llu gaps of %llu bytes in all, %llu bytes delivered in order\n",
        static_cast<double>(pushed) / (kBytesPerMs * 1000.0), elapsedMs / 1000.0,
        static_cast<unsigned long long>(silences), static_cast<unsigned long long>(restarts),
        static_cast<unsigned long long>(gaps), static_cast<unsigned long long>(lost),
        static_cast<unsigned long long>(verifier.delivered()));
}

}  // namespace
