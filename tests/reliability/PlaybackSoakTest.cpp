// Ten minutes of audio pushed through the ring into the virtual output on its manual clock, in
// pieces of any size up to a block, with the device finishing blocks at random moments and the
// ring often full: the output plays every byte once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "qzvaudio.h"

#include "support/HangGuard.h"
#include "support/OwnedHandle.h"
#include "support/VirtualOutputFixture.h"

namespace {

constexpr std::uint64_t kBytesPerSecond = 192000;  // 48 kHz stereo 16-bit
constexpr std::uint64_t kSoakBytes = 10 * 60 * kBytesPerSecond;
constexpr std::uint32_t kBlockBytes = 4096;

// The byte at position in what the host plays: counting modulo 253, a prime, so no block or
// piece size lines up with it.
std::uint8_t patternByte(std::uint64_t position) {
    return static_cast<std::uint8_t>(position % 253);
}

class PlaybackSoak : public qzvtest::VirtualOutputFixture {};

TEST_F(PlaybackSoak, TenMinutesThroughTheRingPlayEveryByteOnceInOrder) {
    qzvtest::HangGuard guard("the playback soak", std::chrono::minutes(5));
    std::mt19937 random(20261223);
    qzvtest::OwnedPlay owned = qzvtest::createPlay();
    QZVAudioPlay* play = owned.get();
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 48000, 16), 0);

    std::uint64_t pushed = 0;
    std::uint64_t verified = 0;
    std::uint64_t wrong = 0;
    std::uint64_t fullRing = 0;
    std::vector<char> piece(kBlockBytes);
    // Checks what was played since the last look against the pattern, then forgets it.
    auto verifyPlayed = [&] {
        const std::vector<std::uint8_t> played = out->played();
        for (std::uint8_t byte : played) {
            wrong += byte != patternByte(verified++);
        }
        out->clearRecord();
    };
    while (pushed < kSoakBytes) {
        // Whole frames, up to a block: a 0 then means nothing of the piece was queued.
        const std::uint32_t bytes =
            4 * std::uniform_int_distribution<std::uint32_t>(1, kBlockBytes / 4)(random);
        for (std::uint32_t i = 0; i < bytes; ++i) {
            piece[i] = static_cast<char>(patternByte(pushed + i));
        }
        std::int32_t queued;
        while ((queued = QZVAudioPlay_playData(play, piece.data(), bytes)) == 0) {
            ++fullRing;
            ASSERT_GT(out->finishBlocks(std::uniform_int_distribution<std::size_t>(1, 7)(random)),
                      0u);
        }
        ASSERT_EQ(queued, static_cast<std::int32_t>(bytes));
        pushed += bytes;
        // The ring copied the piece: what the host does with its buffer now is its own affair.
        std::fill(piece.begin(), piece.end(), '\x5A');
        switch (std::uniform_int_distribution<int>(0, 15)(random)) {
            case 0:
                out->finishBlocks(out->pendingBlocks());  // the device catches up
                verifyPlayed();
                break;
            case 1:
            case 2:
                out->finishBlocks(1);
                break;
            default:
                break;  // the host is ahead of the device
        }
    }
    out->finishBlocks(out->pendingBlocks());
    verifyPlayed();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(verified, pushed);
    EXPECT_GT(fullRing, 0u);
    EXPECT_EQ(QZVAudioPlay_destroy(owned.release()), 0);
    EXPECT_EQ(out->openStreams(), 0);
    std::printf(
        "playback soak: %.1f s of audio, %llu bytes played in order, ring full %llu times\n",
        static_cast<double>(pushed) / kBytesPerSecond, static_cast<unsigned long long>(verified),
        static_cast<unsigned long long>(fullRing));
}

}  // namespace
