// The ring's clock on plain numbers: a host pushing a slot whenever the ring has room, every
// 5 ms, to a simulated device, the way the playback device asks the pace; which devices are
// found lost, when, how much the host gets taken, and whether a reopened device is trusted.
#include "playback/PlaybackPace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint32_t kRate = 176400;  // 44.1 kHz 16-bit stereo
constexpr std::uint32_t kSlotBytes = 4096;
constexpr std::uint32_t kRunMs = 12000;
constexpr std::uint32_t kPushEveryMs = 5;
constexpr std::uint32_t kReopenEveryMs = 500;
constexpr std::int32_t kAll = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kNever = std::numeric_limits<std::uint32_t>::max();

std::int32_t nextSlot(std::int32_t i) {
    return (i + 1) & 7;
}

// What a simulated device does with the blocks it is given.
struct Model {
    double speed;             // 1: plays at the format's rate; 0: plays nothing
    std::int32_t finishes;    // blocks it finishes before it stops for good
    std::uint32_t refusesAt;  // from this ms on, queuing a block fails (the service is gone)
    // From this ms until that, it plays nothing: the audio service serves others first.
    std::uint32_t waitsFrom = kNever;
    std::uint32_t waitsUntil = 0;
};

constexpr Model kHealthy = {1.0, kAll, kNever};

// One device: the blocks it holds, played back to back at its speed.
class SimulatedDevice {
  public:
    explicit SimulatedDevice(const Model& model) : model_(model) {}
    std::int32_t done() const { return done_; }
    std::int32_t written() const { return written_; }
    bool hasRoom() const { return nextSlot(written_) != done_; }
    bool queue(std::uint32_t t) {
        if (t >= model_.refusesAt) {
            return false;
        }
        written_ = nextSlot(written_);
        return true;
    }
    void tick(std::uint32_t t) {  // one millisecond
        if (t >= model_.waitsFrom && t < model_.waitsUntil) {
            return;
        }
        if (done_ == written_ || finished_ >= model_.finishes) {
            playedUs_ = 0;
            return;
        }
        playedUs_ += 1000.0 * model_.speed;
        if (playedUs_ >= kSlotBytes * 1e6 / kRate) {
            playedUs_ -= kSlotBytes * 1e6 / kRate;
            done_ = nextSlot(done_);
            ++finished_;
        }
    }

  private:
    Model model_;
    std::int32_t done_ = 0;
    std::int32_t written_ = 0;
    std::int32_t finished_ = 0;
    double playedUs_ = 0;
};

enum Mode { kPlaying, kLost, kTrial };

struct Outcome {
    std::uint32_t lostAt = kNever;  // ms into the run the device was first found lost
    std::uint64_t taken = 0;        // bytes the ring took
    Mode mode = kPlaying;           // at the end
};

struct Case {
    const char* name;
    std::uint32_t startTick;
    Model device;
    std::uint32_t reopensFrom;  // ms from which a reopen finds a device
    Model reopened;
    // Expected: when it is first found lost (kNever, or a window), the bytes taken as a share
    // of the run's real-time worth, and the mode at the end.
    std::uint32_t lostFrom, lostBy;
    double share;
    Mode mode;
    bool othersPlay = false;  // other devices of the process finish blocks all along
};

Outcome run(const Case& c) {
    PlaybackPace pace;
    pace.start(kRate, kSlotBytes, c.startTick);
    SimulatedDevice first(c.device);
    SimulatedDevice second(c.reopened);
    SimulatedDevice* device = &first;
    Mode mode = kPlaying;
    std::int32_t writeIndex = 0;
    std::uint32_t lastReopen = 0;
    Outcome out;
    auto lose = [&](std::uint32_t t) {
        const std::uint32_t now = c.startTick + t;
        if (mode == kPlaying) {
            pace.lose(device->done(), now);
            for (std::int32_t i = device->done(); i != writeIndex; i = nextSlot(i)) {
                pace.take(i, kSlotBytes, now);
            }
        } else {
            pace.loseAgain(now);
        }
        mode = kLost;
        lastReopen = t;
        if (out.lostAt == kNever) {
            out.lostAt = t;
        }
    };
    for (std::uint32_t t = 0; t < kRunMs; ++t) {
        device->tick(t);
        if (t % kPushEveryMs != 0) {
            continue;
        }
        const std::uint32_t now = c.startTick + t;
        const std::uint32_t others = c.othersPlay ? now : 0;
        if (mode == kPlaying && !pace.answers(device->done(), writeIndex, others, now)) {
            lose(t);
        }
        if (mode != kPlaying) {
            pace.release(writeIndex, now);
        }
        if (mode == kLost && t - lastReopen >= kReopenEveryMs) {
            lastReopen = t;
            if (t >= c.reopensFrom && device == &first) {
                device = &second;
                pace.beginTrial(now);
                mode = kTrial;
            }
        } else if (mode == kTrial) {
            if (!pace.answers(device->done(), device->written(), others, now)) {
                lose(t);
            } else if (pace.trialPassed(now)) {
                writeIndex = device->written();
                mode = kPlaying;
            }
        }
        const std::int32_t done = mode == kPlaying ? device->done() : pace.done();
        if (nextSlot(writeIndex) == done) {
            continue;  // full
        }
        if (mode == kPlaying) {
            if (!device->queue(t)) {
                lose(t);
                pace.take(writeIndex, kSlotBytes, now);
            }
        } else {
            pace.take(writeIndex, kSlotBytes, now);
            if (mode == kTrial && device->hasRoom() && !device->queue(t)) {
                lose(t);
            }
        }
        writeIndex = nextSlot(writeIndex);
        out.taken += kSlotBytes;
    }
    out.mode = mode;
    return out;
}

const char* modeName(Mode m) {
    return m == kPlaying ? "playing" : m == kLost ? "lost" : "on trial";
}

TEST(PlaybackPaceTest, TellsALostDeviceFromASlowOneAndPacesOnlyTheLost) {
    // A block is 23.2 ms of audio; the stall limit 2000 ms plus two blocks, 2046 ms.
    const double oneEvery1900Ms = 23.22 / 1900;
    // 100 blocks take 2322 ms; the stop is seen within a push, lost a stall limit later.
    const Model stallsAfter100 = {1.0, 100, kNever};
    // Served last by an overloaded service: nothing from 1 s to 10.5 s, then on again.
    const Model waitsItsTurn = {1.0, kAll, kNever, 1000, 10500};
    const Model silent = {0.0, kAll, kNever};
    const Model playsThreeBlocks = {1.0, 3, kNever};
    const Case cases[] = {
        {"healthy", 1000, kHealthy, 0, kHealthy, kNever, kNever, 1.0, kPlaying},
        {"slow: mixes at a third of real time",
         1000,
         {1.0 / 3, kAll, kNever},
         0,
         kHealthy,
         kNever,
         kNever,
         1.0 / 3,
         kPlaying},
        {"overloaded: a block every 1.9 s, each late",
         1000,
         {oneEvery1900Ms, kAll, kNever},
         0,
         kHealthy,
         kNever,
         kNever,
         6.0 * kSlotBytes / (kRate * 12.0),
         kPlaying},
        {"waits its turn 9.5 s while other devices play: not lost", 1000, waitsItsTurn, kNever,
         kHealthy, kNever, kNever, 2.5 / 12, kPlaying, true},
        {"waits 9.5 s while no other device plays: lost, paced", 1000, waitsItsTurn, kNever,
         kHealthy, 3040, 3060, 1.0, kLost},
        {"stalled, never back: paced, the stall made up", 1000, stallsAfter100, kNever, kHealthy,
         4370, 4380, 1.0, kLost},
        {"killed: a refused block is lost at once",
         1000,
         {1.0, kAll, 3000},
         kNever,
         kHealthy,
         3000,
         3030,
         1.0,
         kLost},
        {"suspended: reopens, never plays", 1000, stallsAfter100, 0, silent, 4370, 4380, 1.0,
         kLost},
        {"reopened and playing: trusted again", 1000, stallsAfter100, 0, kHealthy, 4370, 4380, 1.0,
         kPlaying},
        {"reopened and silent: plays three blocks, stops", 1000, stallsAfter100, 0,
         playsThreeBlocks, 4370, 4380, 1.0, kLost},
        {"the tick wraps during the stall", 0xFFFFFFFFu - 4000, stallsAfter100, kNever, kHealthy,
         4370, 4380, 1.0, kLost},
        {"started in the tick's upper half", 0x80000000u + 5, stallsAfter100, kNever, kHealthy,
         4370, 4380, 1.0, kLost},
    };
    const double runWorth = double{kRate} * kRunMs / 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = run(c);
        if (c.lostFrom == kNever) {
            EXPECT_EQ(out.lostAt, kNever) << "found lost at " << out.lostAt << " ms";
        } else {
            EXPECT_GE(out.lostAt, c.lostFrom);
            EXPECT_LE(out.lostAt, c.lostBy);
        }
        // Beyond the ring's seven taken at the start, within a ring's worth of the share (a
        // device trusted again frees what it had not been given).
        const double share = (static_cast<double>(out.taken) - 7 * kSlotBytes) / runWorth;
        EXPECT_NEAR(share, c.share, 8.0 * kSlotBytes / runWorth) << out.taken << " bytes";
        EXPECT_STREQ(modeName(out.mode), modeName(c.mode));
    }
}

// A loss paces what the device held from its last progress: after a stall limit of nothing,
// the slots come free at once and the host makes the time up; a host that then lets the ring
// run dry is not owed the time it stayed away.
TEST(PlaybackPaceTest, MakesUpTheStallButNotTimeTheHostStayedAway) {
    PlaybackPace pace;
    const std::uint32_t t0 = 5000;
    pace.start(kRate, kSlotBytes, t0);
    ASSERT_EQ(pace.stallMs(), 2046u);
    // Seven blocks queued, none finishes.
    EXPECT_TRUE(pace.answers(0, 7, 0, t0 + 2046));
    EXPECT_FALSE(pace.answers(0, 7, 0, t0 + 2047));
    EXPECT_TRUE(pace.answers(0, 7, t0 + 1, t0 + 2047));  // another device played meanwhile
    pace.lose(0, t0 + 2047);
    for (std::int32_t i = 0; i < 7; ++i) {
        pace.take(i, kSlotBytes, t0 + 2047);
    }
    EXPECT_EQ(pace.release(7, t0 + 2047), 7);  // 163 ms of audio, 2 s overdue
    // Pushed within a stall limit of the loss, a block is still owed the time: free at once.
    pace.take(7, kSlotBytes, t0 + 2047);
    EXPECT_EQ(pace.release(0, t0 + 2047), 0);
    // The host stays away 10 s, then pushes: its block is paced from then, not from the past.
    const std::uint32_t back = t0 + 12047;
    EXPECT_EQ(pace.release(0, back), 0);
    pace.take(0, kSlotBytes, back);
    EXPECT_EQ(pace.release(1, back + 23), 0);
    EXPECT_EQ(pace.release(1, back + 24), 1);
}

}  // namespace
