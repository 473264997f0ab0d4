// One playback handle of the library, and the loop that feeds it: pieces of at most 4096
// bytes in whole frames, so a 0 from QZVAudioPlay_playData means nothing was queued; then it
// sleeps about one block's duration (the library offers no wait) and tries again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "devices/DeviceChoice.h"
#include "files/AudioFormat.h"
#include "qzvaudio.h"

class PlaybackSession {
  public:
    static constexpr std::uint32_t kMaxPiece = 4096;

    // devices has installed the output, and tells the session what the device took. When it
    // plays in real time (not a --fast file), a ring that ran dry counts as an underrun.
    explicit PlaybackSession(const DeviceChoice& devices);
    ~PlaybackSession();

    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Opens the output for format and returns the format the device took: the library may
    // have fallen back to 16-bit samples, which the caller must then send. Throws
    // ToolError::failure.
    AudioFormat open(const AudioFormat& format);

    // Queues bytes, waiting while the ring is full and calling idle meanwhile. Returns false
    // when interrupted (SIGINT). Throws ToolError::failure when the device stops taking data.
    bool play(const std::uint8_t* data, std::size_t bytes, const std::function<void()>& idle);

    // Waits until the device has taken everything queued, and then until it has sounded:
    // as long as the device says it still holds, or tail when it cannot tell. Calls idle
    // meanwhile; gives up early when interrupted.
    void drain(std::chrono::milliseconds tail, const std::function<void()>& idle);

    // Stops at once, dropping what is queued. Idempotent.
    void close();

    // Counting an underrun makes sense only for a steady stream; latency plays in bursts.
    void countUnderruns(bool count) { countUnderruns_ = count; }

    // Since the last open: bytes queued, and bytes the device took (their blocks came back
    // played). Once close() has returned, what was played is final.
    std::uint64_t bytesQueued() const { return queued_; }
    std::uint64_t bytesPlayed() const { return devices_.outputBytesTaken(); }
    std::uint32_t underruns() const { return underruns_; }
    const AudioFormat& format() const { return format_; }

  private:
    using Clock = std::chrono::steady_clock;
    std::chrono::nanoseconds durationOf(std::uint64_t bytes) const;
    void noteUnderrun(Clock::time_point now);
    // Throws ToolError::failure with the system's words once a -D wav:PATH failed.
    void checkFile() const;

    const DeviceChoice& devices_;
    const bool realTime_;
    bool countUnderruns_ = true;
    QZVAudioPlay* handle_ = nullptr;
    AudioFormat format_;
    std::uint64_t queued_ = 0;
    std::uint32_t underruns_ = 0;
    static constexpr std::chrono::milliseconds kSettle{250};
    // Past what the device said it held: the moment between its answer and the clock read.
    static constexpr std::chrono::milliseconds kSoundedMargin{10};
    Clock::time_point started_;  // the first push since open
    bool inFlight_ = false;      // at the last push: bytes queued that the device had not taken
};
