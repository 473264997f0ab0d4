#include "playback/PlaybackPace.h"

namespace {

std::int32_t nextSlot(std::int32_t index) {
    return (index + 1) & (PlaybackPace::kSlots - 1);
}

// Milliseconds from then to now on the wrapping tick.
std::uint32_t since(std::uint32_t then, std::uint32_t now) {
    return now - then;
}

}  // namespace

void PlaybackPace::start(std::uint32_t bytesPerSecond, std::uint32_t slotBytes, std::uint32_t now) {
    bytesPerSecond_ = bytesPerSecond != 0 ? bytesPerSecond : 1;
    const std::uint64_t slotMs = std::uint64_t{slotBytes} * 1000 / bytesPerSecond_;
    const std::uint64_t limit = kStallMs + 2 * slotMs;
    stallMs_ = static_cast<std::uint32_t>(limit < 0x7FFFFFFF ? limit : 0x7FFFFFFF);
    seenDone_ = 0;
    progressTick_ = now;
    progressed_ = false;
    trialBegun_ = now;
    baseMicroseconds_ = 0;
    bytesTaken_ = 0;
    done_ = 0;
    lostTick_ = now;
    // The clock starts here, so a tick in the upper half of its range reads as any other.
    clockMicroseconds_ = 0;
    clockTick_ = now;
}

bool PlaybackPace::answers(std::int32_t done, std::int32_t written, std::uint32_t anyDevice,
                           std::uint32_t now) {
    if (done != seenDone_ || done == written) {
        // A block finished since the last look, or none is owed.
        if (done != seenDone_) {
            progressed_ = true;
        }
        seenDone_ = done;
        progressTick_ = now;
        return true;
    }
    // The audio service answers while any device finishes blocks: this one waits its turn.
    return since(progressTick_, now) <= stallMs_ ||
           (anyDevice != 0 && since(anyDevice, now) <= stallMs_);
}

void PlaybackPace::lose(std::int32_t done, std::uint32_t now) {
    // Paced as if the device had been playing all along since its last progress.
    const std::uint64_t nowMicroseconds = microseconds(now);
    const std::uint64_t stalled = std::uint64_t{since(progressTick_, now)} * 1000;
    baseMicroseconds_ = nowMicroseconds > stalled ? nowMicroseconds - stalled : 0;
    bytesTaken_ = 0;
    done_ = done;
    lostTick_ = now;
}

void PlaybackPace::take(std::int32_t index, std::uint32_t n, std::uint32_t now) {
    const std::uint64_t nowMicroseconds = microseconds(now);
    if (playedAt(bytesTaken_) < nowMicroseconds && since(lostTick_, now) > stallMs_) {
        // The host let the ring run dry: go on from now.
        baseMicroseconds_ = nowMicroseconds - bytesTaken_ * 1000000 / bytesPerSecond_;
    }
    bytesTaken_ += n;
    slotEnd_[index] = bytesTaken_;
}

std::int32_t PlaybackPace::release(std::int32_t written, std::uint32_t now) {
    const std::uint64_t nowMicroseconds = microseconds(now);
    while (done_ != written && playedAt(slotEnd_[done_]) <= nowMicroseconds) {
        done_ = nextSlot(done_);
    }
    return done_;
}

void PlaybackPace::beginTrial(std::uint32_t now) {
    seenDone_ = 0;
    progressTick_ = now;
    progressed_ = false;
    trialBegun_ = now;
}

bool PlaybackPace::trialPassed(std::uint32_t now) const {
    return progressed_ && since(trialBegun_, now) >= stallMs_ + kTrialExtraMs &&
           since(progressTick_, now) < kTrialExtraMs;
}

std::uint64_t PlaybackPace::microseconds(std::uint32_t now) {
    if (static_cast<std::int32_t>(now - clockTick_) > 0) {
        clockMicroseconds_ += std::uint64_t{since(clockTick_, now)} * 1000;
        clockTick_ = now;
    }
    return clockMicroseconds_;
}

std::uint64_t PlaybackPace::playedAt(std::uint64_t bytes) const {
    return baseMicroseconds_ + bytes * 1000000 / bytesPerSecond_;
}
