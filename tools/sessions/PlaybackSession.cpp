#include "sessions/PlaybackSession.h"

#include <algorithm>
#include <thread>

#include "cli/ToolError.h"
#include "terminal/FormatText.h"
#include "terminal/Interrupt.h"

PlaybackSession::PlaybackSession(const DeviceChoice& devices)
    : devices_(devices), realTime_(devices.realTime()) {}

PlaybackSession::~PlaybackSession() {
    close();
    if (handle_ != nullptr) {
        QZVAudioPlay_destroy(handle_);
        handle_ = nullptr;
    }
}

AudioFormat PlaybackSession::open(const AudioFormat& format) {
    if (handle_ == nullptr) {
        handle_ = QZVAudioPlay_create();
        if (handle_ == nullptr) {
            throw ToolError::failure("out of memory");
        }
    }
    takenBefore_ = devices_.outputBytesTaken();
    if (QZVAudioPlay_init(handle_, static_cast<std::int32_t>(format.channels),
                          static_cast<std::int32_t>(format.samplesPerSec),
                          static_cast<std::int32_t>(format.bitsPerSample)) != 0) {
        const std::string problem = devices_.fileProblem();
        throw ToolError::failure(problem.empty()
                                     ? "the output device does not open for " + text::format(format)
                                     : problem);
    }
    format_ = devices_.outputFormat().value_or(format);
    queued_ = 0;
    drained_ = false;
    // Blocks of an earlier open ended unplayed when it closed: nothing to push again.
    staleBelow_ = devices_.outputBlocksQueued();
    devices_.takeFirstUnplayedBlock();
    end_ = 0;
    next_ = 0;
    givenUp_ = false;
    lastQueued_ = Clock::now();
    if (replay_) {
        held_.resize(kHeld);
        blockAt_.assign(kBlocks, 0);
    }
    startBytes_ = static_cast<std::size_t>(format_.bytesPerSec() * threshold_.count() / 1000);
    startBytes_ -= startBytes_ % std::max<std::uint32_t>(format_.blockAlign(), 1);
    startHeld_.clear();
    startHeld_.reserve(startBytes_ + kMaxPiece);
    holding_ = startBytes_ > 0;
    underrunsSeen_ = underruns_;
    return format_;
}

std::chrono::nanoseconds PlaybackSession::durationOf(std::uint64_t bytes) const {
    std::uint64_t rate = format_.bytesPerSec();
    return std::chrono::nanoseconds(bytes / rate * 1000000000ull +
                                    bytes % rate * 1000000000ull / rate);
}

// The ring ran dry: everything queued has been taken by the device although something was in
// flight at the last look, so the device was left waiting for the tool. The device's own
// buffer may still have covered the gap; the tool cannot see that far. The first moments are
// left out, while a device takes its first blocks at once to fill its buffer.
void PlaybackSession::noteUnderrun(Clock::time_point now) {
    if (queued_ == 0) {
        started_ = now;
        inFlight_ = false;
        return;
    }
    bool inFlight = bytesPlayed() < queued_;
    if (realTime_ && countUnderruns_ && inFlight_ && !inFlight && now - started_ > kSettle) {
        ++underruns_;
    }
    inFlight_ = inFlight;
}

PlaybackSession::Push PlaybackSession::push(const std::uint8_t* piece, std::uint32_t n) {
    const std::uint64_t before = devices_.outputBlocksQueued();
    noteUnderrun(Clock::now());
    const std::int32_t r = QZVAudioPlay_playData(handle_, piece, static_cast<std::int32_t>(n));
    if (r == 0) {
        return Push::Full;
    }
    if (r != static_cast<std::int32_t>(n)) {
        throw ToolError::failure("the output device stopped taking data");
    }
    const auto now = Clock::now();
    lastPush_ = now;
    drained_ = false;
    if (devices_.outputBlocksQueued() == before) {
        // No device is open: the library paces the block away.
        if (DeviceOutages* outages = devices_.outputOutages()) {
            outages->wentAway(now);
        }
        return Push::Paced;
    }
    if (replay_) {
        blockAt_[before % kBlocks] = next_;
    }
    lastQueued_ = now;
    return Push::Queued;
}

bool PlaybackSession::play(const std::uint8_t* data, std::size_t bytes,
                           const std::function<void()>& idle) {
    if (replay_) {
        // Held until played; a piece pushed in pieces of a block at most.
        for (std::size_t done = 0; done < bytes;) {
            const std::size_t n = std::min<std::size_t>(bytes - done, kMaxPiece);
            for (std::size_t i = 0; i < n; ++i) {
                held_[(end_ + i) % kHeld] = data[done + i];
            }
            end_ += n;
            done += n;
            if (!pushHeld(idle)) {
                return false;
            }
        }
        return true;
    }
    if (startBytes_ > 0) {
        if (underruns_ != underrunsSeen_) {
            underrunsSeen_ = underruns_;
            holding_ = true;  // ran dry: start again at the threshold
        }
        if (holding_) {
            startHeld_.insert(startHeld_.end(), data, data + bytes);
            if (startHeld_.size() < startBytes_) {
                return !interrupt::requested();
            }
            holding_ = false;
            const bool on = pushLive(startHeld_.data(), startHeld_.size(), idle);
            startHeld_.clear();
            return on;
        }
    }
    return pushLive(data, bytes, idle);
}

bool PlaybackSession::pushLive(const std::uint8_t* data, std::size_t bytes,
                               const std::function<void()>& idle) {
    std::uint32_t align = std::max<std::uint32_t>(format_.blockAlign(), 1);
    std::uint32_t piece = kMaxPiece - kMaxPiece % align;
    // Sleep about one block's duration when the ring is full; a file written as fast as it
    // is fed frees its slots at once.
    auto wait = realTime_ ? std::chrono::duration_cast<std::chrono::microseconds>(durationOf(piece))
                          : std::chrono::microseconds(200);
    std::size_t done = 0;
    while (done < bytes) {
        if (interrupt::requested()) {
            return false;
        }
        checkFile();
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes - done, piece));
        if (push(data + done, n) != Push::Full) {
            // Paced away or not, a live source goes on in real time.
            done += n;
            queued_ += n;
            continue;
        }
        if (idle) {
            idle();
        }
        std::this_thread::sleep_for(wait);
    }
    return true;
}

void PlaybackSession::rewindToUnplayed() {
    const std::int64_t first = devices_.takeFirstUnplayedBlock();
    if (first < 0 || static_cast<std::uint64_t>(first) < staleBelow_) {
        return;
    }
    const std::uint64_t number = static_cast<std::uint64_t>(first);
    const std::uint64_t queued = devices_.outputBlocksQueued();
    // Every block queued so far ended unplayed or is pushed again from here.
    staleBelow_ = queued;
    if (queued - number > kBlocks) {
        return;  // too long ago to say where it began
    }
    // What the device played is a prefix of what was pushed: never back past it, but for
    // what a dead device still held of it, unheard.
    std::uint64_t at = std::max(blockAt_[number % kBlocks], bytesPlayed());
    const std::uint64_t held =
        static_cast<std::uint64_t>(devices_.takeOutputHeldFramesLost()) * format_.blockAlign();
    at -= std::min(held, at);
    if (at >= next_ || end_ - at > kHeld) {
        return;
    }
    if (DeviceOutages* outages = devices_.outputOutages()) {
        outages->wentAway(Clock::now());
    }
    next_ = at;
}

bool PlaybackSession::pushHeld(const std::function<void()>& idle) {
    const std::uint32_t align = std::max<std::uint32_t>(format_.blockAlign(), 1);
    const std::uint32_t piece = kMaxPiece - kMaxPiece % align;
    const auto wait = realTime_
                          ? std::chrono::duration_cast<std::chrono::microseconds>(durationOf(piece))
                          : std::chrono::microseconds(200);
    std::uint8_t bytes[kMaxPiece];
    rewindToUnplayed();
    while (next_ < end_) {
        if (givenUp_) {
            // No device for kGiveUp: the rest is lost at once, not paced away in its time.
            queued_ = std::max(queued_, end_);
            next_ = end_;
            break;
        }
        if (interrupt::requested()) {
            return false;
        }
        checkFile();
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(end_ - next_, piece));
        for (std::uint32_t i = 0; i < n; ++i) {
            bytes[i] = held_[(next_ + i) % kHeld];
        }
        const Push pushed = push(bytes, n);
        if (pushed == Push::Queued) {
            if (next_ < queued_) {
                replayed_ += n;
            }
            next_ += n;
            queued_ = std::max(queued_, next_);
            rewindToUnplayed();
            continue;
        }
        if (pushed == Push::Paced) {
            // The same piece again: what the library paced away is no loss while it is held.
            if (Clock::now() - lastQueued_ >= kGiveUp) {
                givenUp_ = true;
            }
            continue;
        }
        if (idle) {
            idle();
        }
        std::this_thread::sleep_for(wait);
        rewindToUnplayed();
    }
    return true;
}

void PlaybackSession::drain(std::chrono::milliseconds tail, const std::function<void()>& idle) {
    if (!startHeld_.empty()) {
        holding_ = false;
        pushLive(startHeld_.data(), startHeld_.size(), idle);  // the end came first
        startHeld_.clear();
    }
    if (replay_) {
        // Until every block queued has ended played, pushing again what did not.
        auto endedAt = Clock::now();
        std::uint64_t ended = devices_.outputBlocksEnded();
        while (!interrupt::requested()) {
            if (!pushHeld(idle)) {
                break;
            }
            const std::uint64_t now = devices_.outputBlocksEnded();
            if (now != ended) {
                ended = now;
                endedAt = Clock::now();
            }
            rewindToUnplayed();
            if (next_ == end_ && ended >= devices_.outputBlocksQueued()) {
                break;
            }
            if (Clock::now() - endedAt >= kGiveUp) {
                break;  // what the device still holds is lost
            }
            if (idle) {
                idle();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // A device that stops taking data gets as long as the audio itself and then some.
    auto deadline = Clock::now() + durationOf(queued_) + std::chrono::seconds(5);
    // In real time the last byte pushed has sounded by then, unless the device is slower than
    // that; one still taking blocks is waited for.
    const auto heardBy =
        lastPush_ + durationOf(std::min(queued_, kRingBytes) + kDeviceBytes) + kSoundedMargin;
    const auto still = durationOf(2 * kMaxPiece) + std::chrono::milliseconds(50);
    std::uint64_t taken = bytesPlayed();
    auto movedAt = Clock::now();
    while (!replay_ && taken < queued_ && !interrupt::requested()) {
        const auto now = Clock::now();
        if (now >= deadline || (realTime_ && now >= heardBy && now - movedAt >= still)) {
            break;
        }
        if (idle) {
            idle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::uint64_t next = bytesPlayed();
        if (next != taken) {
            taken = next;
            movedAt = Clock::now();
        }
    }
    checkFile();
    // The device says how much it still holds; else its buffer is guessed at. Nothing
    // queued has nothing to sound.
    const auto soundsBy = devices_.outputSoundsBy();
    auto end = queued_ == 0 ? Clock::now()
               : soundsBy   ? std::max(*soundsBy + kSoundedMargin, Clock::now())
                            : Clock::now() + tail;
    while (Clock::now() < end && !interrupt::requested()) {
        if (idle) {
            idle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    drained_ = !interrupt::requested();
}

std::uint64_t PlaybackSession::bytesUnheard() const {
    const std::uint64_t played = bytesPlayed();
    return drained_ && played < queued_ ? queued_ - played : 0;
}

void PlaybackSession::checkFile() const {
    const std::string problem = devices_.fileProblem();
    if (!problem.empty()) {
        throw ToolError::failure(problem);
    }
}

void PlaybackSession::close() {
    if (handle_ != nullptr) {
        QZVAudioPlay_deinit(handle_);
    }
}
