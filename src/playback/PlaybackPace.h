// The playback ring's clock: when the device is to be called lost, and, while it is lost or a
// reopened one is on trial, which of the ring's slots have come free at the format's real-time
// rate. Plain arithmetic on the ticks and counts it is given (milliseconds on a wrapping 32-bit
// clock, as GetTickCount reads): it makes no platform call, so it is tested on plain numbers.
//
// The device is watched by its finished count. It answers as long as a block finishes now and
// then, however late: only one that finishes none for stallMs() while blocks are owed, while no
// other device of the process finishes one either, is lost. A slow device that mixes below
// real time is therefore never paced away, nor one an overloaded audio service serves last.
//
// Paced, the ring keeps a base time and the bytes taken since it: slot i comes free once the
// audio up to its end would have played, base + end(i) / rate. At a loss the base is the
// device's last progress, and what it held in flight is taken first, so a host that paces
// itself by the ring makes up the time the stall cost it. A host that lets the paced ring run
// dry, once stallMs() has passed since the loss, goes on from the moment it pushes again.
//
// A reopened device is on trial, fed from the paced ring, until it has finished blocks for
// stallMs() and a second more, the last within a second: a device that opens but does not
// play, or plays a buffer's worth and stops, costs the host no time.
#pragma once

#include <cstdint>

class PlaybackPace {
  public:
    static constexpr std::int32_t kSlots = 8;
    // No block finishing for this long, plus two slots' worth of audio, while blocks are
    // owed: the device is lost.
    static constexpr std::uint32_t kStallMs = 2000;
    // What a trial asks for beyond a stall limit of progress, and how recent the last must be.
    static constexpr std::uint32_t kTrialExtraMs = 1000;

    // A ring started at now for bytesPerSecond (0 counts as 1) of slots of slotBytes: nothing
    // owed, the device answering.
    void start(std::uint32_t bytesPerSecond, std::uint32_t slotBytes, std::uint32_t now);
    std::uint32_t stallMs() const { return stallMs_; }

    // The device's progress: done, its finished count modulo 8, written, the next slot it is to
    // be given; anyDevice, when any device of the process last finished a block (0: never).
    // True while it answers: a block finished since the last look, none is owed, or the last it
    // or any device finished came no more than stallMs() ago.
    bool answers(std::int32_t done, std::int32_t written, std::uint32_t anyDevice,
                 std::uint32_t now);

    // The device was found lost at now with its finished count at done: the ring is paced from
    // the device's last progress. The slots it still held are then taken, in order.
    void lose(std::int32_t done, std::uint32_t now);
    // A device on trial was lost at now: the pace goes on as it was.
    void loseAgain(std::uint32_t now) { lostTick_ = now; }
    // Paced: slot index takes n bytes at now.
    void take(std::int32_t index, std::uint32_t n, std::uint32_t now);
    // Paced: frees the slots up to written whose audio has played out by now; the ring's
    // finished count, modulo 8.
    std::int32_t release(std::int32_t written, std::uint32_t now);
    std::int32_t done() const { return done_; }

    // A reopened device, with nothing queued, is on trial from now.
    void beginTrial(std::uint32_t now);
    // On trial, having just answered: whether it has played long enough to be trusted.
    bool trialPassed(std::uint32_t now) const;

  private:
    // now on a microsecond clock that does not wrap; a tick before the last moves nothing.
    std::uint64_t microseconds(std::uint32_t now);
    std::uint64_t playedAt(std::uint64_t bytes) const;

    std::uint32_t bytesPerSecond_ = 1;
    std::uint32_t stallMs_ = kStallMs;
    // The device's finished count when last seen to move, and when; whether it moved since
    // the trial began, and when that was.
    std::int32_t seenDone_ = 0;
    std::uint32_t progressTick_ = 0;
    bool progressed_ = false;
    std::uint32_t trialBegun_ = 0;
    // Paced: the base time and the bytes taken since, each slot's end among them, the ring's
    // finished count, and when the device was last lost.
    std::uint64_t baseMicroseconds_ = 0;
    std::uint64_t bytesTaken_ = 0;
    std::uint64_t slotEnd_[kSlots] = {};
    std::int32_t done_ = 0;
    std::uint32_t lostTick_ = 0;
    // The clock: microseconds at the last tick read.
    std::uint64_t clockMicroseconds_ = 0;
    std::uint32_t clockTick_ = 0;
};
