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
    lostBefore_ = refused();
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

bool PlaybackSession::play(const std::uint8_t* data, std::size_t bytes,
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
        auto n = static_cast<std::int32_t>(std::min<std::size_t>(bytes - done, piece));
        noteUnderrun(Clock::now());
        std::int32_t r = QZVAudioPlay_playData(handle_, data + done, n);
        if (r == n) {
            lastPush_ = Clock::now();
            drained_ = false;
            done += static_cast<std::size_t>(n);
            queued_ += static_cast<std::uint64_t>(n);
            continue;
        }
        if (r != 0) {
            throw ToolError::failure("the output device stopped taking data");
        }
        if (idle) {
            idle();
        }
        std::this_thread::sleep_for(wait);
    }
    return true;
}

void PlaybackSession::drain(std::chrono::milliseconds tail, const std::function<void()>& idle) {
    // A device that stops taking data gets as long as the audio itself and then some.
    auto deadline = Clock::now() + durationOf(queued_) + std::chrono::seconds(5);
    // In real time the last byte pushed has sounded by then, unless the device is slower than
    // that; one still taking blocks is waited for.
    const auto heardBy =
        lastPush_ + durationOf(std::min(queued_, kRingBytes) + kDeviceBytes) + kSoundedMargin;
    const auto still = durationOf(2 * kMaxPiece) + std::chrono::milliseconds(50);
    std::uint64_t taken = bytesPlayed();
    auto movedAt = Clock::now();
    while (taken < queued_ && !interrupt::requested()) {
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
    // The device says how much it still holds; else its buffer is guessed at.
    const auto soundsBy = devices_.outputSoundsBy();
    auto end = soundsBy ? std::max(*soundsBy + kSoundedMargin, Clock::now()) : Clock::now() + tail;
    while (Clock::now() < end && !interrupt::requested()) {
        if (idle) {
            idle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    drained_ = !interrupt::requested();
}

std::uint64_t PlaybackSession::refused() const {
    const DeviceOutages* outages = devices_.outputOutages();
    return outages != nullptr ? outages->lostBytes() : 0;
}

std::uint64_t PlaybackSession::bytesUnheard() const {
    const std::uint64_t seen = bytesPlayed() + (refused() - lostBefore_);
    return drained_ && seen < queued_ ? queued_ - seen : 0;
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
