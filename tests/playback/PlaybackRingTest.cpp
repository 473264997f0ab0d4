// The eight-slot ring through QZVAudioPlay_playData, on the virtual device's manual clock.
#include "qzvaudio.h"

#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/OwnedHandle.h"
#include "support/VirtualOutputFixture.h"

namespace {

// Pushes bytes into the ring and compares what the virtual device played with what was accepted.
// Blocks finish only when a test calls finishBlocks, so each test decides when slots become free.
// At most seven of the eight slots are in flight at once, and the eighth push waits for one to
// finish. The tests cover the split into slots, null data, the reuse of a slot's header and a long
// random run.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Since 131 * 4096 is a multiple of 256, the first term repeats in every slot. Adding i /
        // 4096 tells slots apart: byte 4096 is one more than byte 0, so swapped slots show up.
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 4096) & 0xFF);
    }
    return bytes;
}

std::int32_t push(QZVAudioPlay* play, const std::vector<std::uint8_t>& bytes) {
    return QZVAudioPlay_playData(play, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

class PlaybackRingTest : public qzvtest::VirtualOutputFixture {
  protected:
    // The base fixture goes up first and comes down last, so the handle lives wholly within it.
    void SetUp() override {
        VirtualOutputFixture::SetUp();
        play.reset(QZVAudioPlay_create());
        ASSERT_NE(play.get(), nullptr);
        ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
    }
    void TearDown() override {
        EXPECT_EQ(QZVAudioPlay_destroy(play.release()), 0);
        VirtualOutputFixture::TearDown();
    }

    qzvtest::OwnedPlay play;
};

TEST_F(PlaybackRingTest, SplitsIntoSlotsAndStopsWhenFull) {
    struct Case {
        const char* name;
        int inFlight;  // full slots queued and unfinished before the push
        std::int32_t bytes;
        // The full count if everything was queued, 0 if the ring filled first, even when part of
        // the data went in. With five in flight, two slots are free: 12,288 bytes queue 8192 and
        // still return 0.
        std::int32_t result;
        std::vector<std::uint32_t> blocks;  // what the push queued
    };
    const std::vector<std::uint32_t> seven(7, 4096);
    const Case cases[] = {
        {"10,000 bytes into an empty ring", 0, 10000, 10000, {4096, 4096, 1808}},
        {"seven in flight", 7, 1, 0, {}},
        {"seven in flight, a full slot", 7, 4096, 0, {}},
        {"five in flight, 12,288 bytes", 5, 12288, 0, {4096, 4096}},
        {"seven full slots", 0, 28672, 28672, seven},
        {"one byte more than seven slots", 0, 28673, 0, seven},
        {"one byte", 6, 1, 1, {1}},
        {"zero bytes", 0, 0, 0, {}},
        {"negative count", 0, -5, -5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One handle serves all the cases, and init again empties its ring between them.
        ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);  // empty ring
        clearRecord();
        const std::vector<std::uint8_t> slot = pattern(4096, 99);
        for (int i = 0; i < c.inFlight; ++i) {
            ASSERT_EQ(push(play.get(), slot), 4096);
        }
        // Counts of zero and below still get a real 16-byte buffer, so their result comes from the
        // count and not from a null pointer.
        const std::vector<std::uint8_t> data =
            pattern(static_cast<std::size_t>(c.bytes > 0 ? c.bytes : 16), 1);
        EXPECT_EQ(QZVAudioPlay_playData(play.get(), data.data(), c.bytes), c.result);
        EXPECT_EQ(out->pendingBlocks(), static_cast<std::size_t>(c.inFlight) + c.blocks.size());

        // More than can be pending, so this drains the ring.
        out->finishBlocks(8);
        std::vector<std::uint32_t> blocks = out->playedBlocks();
        // Must hold before the erase, which would otherwise run past the end.
        ASSERT_GE(blocks.size(), static_cast<std::size_t>(c.inFlight));
        blocks.erase(blocks.begin(), blocks.begin() + c.inFlight);
        EXPECT_EQ(blocks, c.blocks);
        std::vector<std::uint8_t> played = out->played();
        played.erase(played.begin(), played.begin() + 4096 * c.inFlight);
        // What was played must be the start of the data, also when the push was cut short.
        EXPECT_EQ(played, std::vector<std::uint8_t>(data.begin(), data.begin() + played.size()));
    }
}

// On a running handle the count is judged before the pointer: zero or less is returned as it is,
// and null is refused only with a positive count.
TEST_F(PlaybackRingTest, NullDataIsRefused) {
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), nullptr, 100), -1);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), nullptr, 0), 0);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), nullptr, -3), -3);
    EXPECT_EQ(out->pendingBlocks(), 0u);
    EXPECT_EQ(push(play.get(), pattern(10, 0)), 10);  // still running
}

TEST_F(PlaybackRingTest, SlotsAreReusedAfterTheirDoneAndUnpreparedFirst) {
    const std::vector<std::uint8_t> first = pattern(28672, 1);
    const std::vector<std::uint8_t> second = pattern(3 * 4096, 2);
    ASSERT_EQ(push(play.get(), first), 28672);  // slots 0..6
    // A one-byte push needs a whole slot, so 0 here shows that the ring is full.
    EXPECT_EQ(push(play.get(), pattern(1, 3)), 0);
    ASSERT_EQ(out->finishBlocks(3), 3u);
    EXPECT_EQ(push(play.get(), second), 3 * 4096);  // slots 7, 0, 1
    EXPECT_EQ(push(play.get(), pattern(1, 3)), 0);
    ASSERT_EQ(out->finishBlocks(7), 7u);

    std::vector<std::uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(out->played(), expected);

    // Slot 0's header saw: prepare, write, then on reuse unprepare (not still playing),
    // prepare, write.
    std::vector<platform::WaveOutCallLog::Call> calls = waveOut->calls();
    // The ring starts at slot 0 after init, so the first header prepared in the log is that
    // slot's.
    const void* slot0 = nullptr;
    for (const auto& call : calls) {
        if (call.name == "waveOutPrepareHeader") {
            slot0 = call.header;
            break;
        }
    }
    ASSERT_NE(slot0, nullptr);
    std::vector<std::string> onSlot0;
    for (const auto& call : calls) {
        if (call.header == slot0) {
            onSlot0.push_back(call.name);
            // Unpreparing a block that is still queued would give WAVERR_STILLPLAYING, so success
            // here shows that the slot was reused only after its block was done.
            EXPECT_EQ(call.result, MMSYSERR_NOERROR) << call.name;
        }
    }
    EXPECT_EQ(onSlot0, (std::vector<std::string>{"waveOutPrepareHeader", "waveOutWrite",
                                                 "waveOutUnprepareHeader", "waveOutPrepareHeader",
                                                 "waveOutWrite"}));
}

// Seeded random pushes of 1..4096 bytes with blocks finished at random points: every byte
// that was accepted is played once, in order.
TEST_F(PlaybackRingTest, LongRunPlaysEveryByteInOrder) {
    std::uint32_t seed = std::random_device{}();
    if (const char* given = std::getenv("QZV_TEST_SEED")) {
        seed = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    }
    std::printf("seed %u (QZV_TEST_SEED=%u repeats it)\n", seed, seed);
    // The property takes an int, so a seed above 2147483647 is recorded as negative; the printed
    // line has the value to repeat.
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, 4096);
    std::uniform_int_distribution<int> finish(0, 2);  // about one a push: the ring fills often

    std::vector<std::uint8_t> pushed;
    std::vector<std::uint8_t> piece;
    int fullRings = 0;
    for (int i = 0; i < 3000; ++i) {
        piece.resize(static_cast<std::size_t>(size(random)));
        for (std::uint8_t& b : piece) {
            b = static_cast<std::uint8_t>(random());
        }
        // Offers the same piece until it is taken. A piece never exceeds one slot, so a 0 means
        // none of it was queued and trying again cannot duplicate bytes.
        for (;;) {
            const std::int32_t result = push(play.get(), piece);
            if (result == static_cast<std::int32_t>(piece.size())) {
                break;
            }
            ASSERT_EQ(result, 0);  // one slot's worth: nothing was queued
            ASSERT_EQ(out->pendingBlocks(), 7u);
            ++fullRings;
            // At least one block finishes, so the next try has a free slot and the loop ends.
            out->finishBlocks(static_cast<std::size_t>(1 + finish(random)));
        }
        pushed.insert(pushed.end(), piece.begin(), piece.end());
        ASSERT_LE(out->pendingBlocks(), 7u);
        out->finishBlocks(static_cast<std::size_t>(finish(random)));
    }
    out->finishBlocks(7);
    // Without a full ring the retry path above would have gone untested.
    EXPECT_GT(fullRings, 0);
    ASSERT_EQ(out->played().size(), pushed.size());
    EXPECT_TRUE(out->played() == pushed);
}

}  // namespace
