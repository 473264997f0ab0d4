// The playback handle's life: init again, deinit again, destroy while running.
#include "qzvaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/OwnedHandle.h"
#include "support/VirtualOutputFixture.h"

namespace {

// Follows one playback handle through repeated init, deinit and destroy, and checks after each
// step what it answers to a push and what the virtual device holds. Pushes go in as silent
// 4096-byte slots, and blocks stay pending until a test finishes them. Each test that ends with a
// destroy releases the owner first, so the handle is not destroyed a second time.
class PlaybackHandleTest : public qzvtest::VirtualOutputFixture {
  protected:
    // The array holds seven slots, so slots must not exceed 7 or the call would be given a length
    // beyond its end.
    static std::int32_t pushSlots(QZVAudioPlay* play, int slots) {
        static const char bytes[7 * 4096] = {};
        return QZVAudioPlay_playData(play, bytes, 4096 * slots);
    }
};

TEST_F(PlaybackHandleTest, InitAgainReopensWithAnEmptyRing) {
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
    ASSERT_EQ(pushSlots(play.get(), 3), 3 * 4096);
    // No deinit comes between, so init itself has to close the first stream; one open stream below
    // shows that it did.
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 1, 8000, 8), 0);
    EXPECT_EQ(out->openStreams(), 1);
    EXPECT_EQ(out->pendingBlocks(), 0u);  // the old queue was dropped, not played
    EXPECT_TRUE(out->played().empty());
    // Seven slots fit only if the three pushed earlier no longer count. The next push then finds
    // the ring full and gets 0.
    EXPECT_EQ(pushSlots(play.get(), 7), 7 * 4096);
    EXPECT_EQ(pushSlots(play.get(), 1), 0);
    EXPECT_EQ(QZVAudioPlay_destroy(play.release()), 0);
}

TEST_F(PlaybackHandleTest, DeinitTwiceThenInitAgain) {
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
    EXPECT_EQ(QZVAudioPlay_deinit(play.get()), 0);
    EXPECT_EQ(QZVAudioPlay_deinit(play.get()), 0);
    // A stopped handle answers -1 whatever the data pointer or count, even where a running one
    // would return the count itself.
    EXPECT_EQ(pushSlots(play.get(), 1), -1);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), nullptr, 0), -1);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), nullptr, -1), -1);
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
    EXPECT_EQ(pushSlots(play.get(), 1), 4096);
    EXPECT_EQ(out->finishBlocks(1), 1u);
    // Just the one slot pushed since the new init has been played.
    EXPECT_EQ(out->played().size(), 4096u);
    EXPECT_EQ(QZVAudioPlay_destroy(play.release()), 0);
}

TEST_F(PlaybackHandleTest, NotRunningRefusesData) {
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    // Never initialised: -1 comes before the answers for 0 and negative counts.
    const char byte = 0;
    EXPECT_EQ(pushSlots(play.get(), 1), -1);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), &byte, 0), -1);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), &byte, -5), -1);
    // Makes the 16-bit open fail, so the handle has been through an init and still must answer as
    // if it never had.
    out->refuseBits(16);
    EXPECT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), -1);
    EXPECT_EQ(pushSlots(play.get(), 1), -1);
    EXPECT_EQ(QZVAudioPlay_playData(play.get(), nullptr, 0), -1);
    EXPECT_EQ(QZVAudioPlay_destroy(play.release()), 0);
}

TEST_F(PlaybackHandleTest, DestroyWhileRunningClosesTheDevice) {
    qzvtest::OwnedPlay play = qzvtest::createPlay();
    ASSERT_EQ(QZVAudioPlay_init(play.get(), 2, 44100, 16), 0);
    ASSERT_EQ(pushSlots(play.get(), 2), 2 * 4096);
    // Drops the calls logged so far, so the names below come from destroy alone.
    clearRecord();
    EXPECT_EQ(QZVAudioPlay_destroy(play.release()), 0);
    std::vector<std::string> names = waveOut->callNames();
    auto reset = std::find(names.begin(), names.end(), "waveOutReset");
    auto close = std::find(names.begin(), names.end(), "waveOutClose");
    EXPECT_NE(reset, names.end());
    EXPECT_NE(close, names.end());
    // waveOutClose refuses a device with blocks still queued, and reset is what hands them back.
    EXPECT_LT(reset, close);
    EXPECT_EQ(out->openStreams(), 0);
    EXPECT_EQ(out->pendingBlocks(), 0u);
    EXPECT_TRUE(out->played().empty());
}

}  // namespace
