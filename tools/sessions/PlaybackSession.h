// One playback handle of the library, and the loop that feeds it: pieces of at most 4096
// bytes in whole frames, so a 0 from QZVAudioPlay_playData means nothing was queued; then it
// sleeps about one block's duration (the library offers no wait) and tries again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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

    // Queues bytes (at most kMaxPiece when kept), waiting while the ring is full and calling
    // idle meanwhile. Returns false when interrupted (SIGINT). Throws ToolError::failure when
    // the device stops taking data.
    bool play(const std::uint8_t* data, std::size_t bytes, const std::function<void()>& idle);

    // Waits until the device has taken everything queued, and then until it has sounded:
    // as long as the device says it still holds, or tail when it cannot tell. On a device in
    // real time the wait for the last byte ends once the library's promise has run out and
    // nothing more is taken: what it paced while the device was away reaches no stream.
    // Calls idle meanwhile; gives up early when interrupted.
    void drain(std::chrono::milliseconds tail, const std::function<void()>& idle);

    // Stops at once, dropping what is queued. Idempotent.
    void close();

    // Counting an underrun makes sense only for a steady stream; latency plays in bursts.
    void countUnderruns(bool count) { countUnderruns_ = count; }

    // For audio that can wait (a file, a tone), not for a live source: what the device did not
    // play is pushed again, so a device that stops taking audio loses nothing. A push the
    // library takes while no device is open (it paces those away in real time) is made again
    // until one is; a block a lost device refused, or a reset dropped, is pushed again with
    // all that followed it. After kGiveUp without a device the rest is lost at once. Call
    // before the first play().
    void keepWhatIsNotPlayed(bool keep) { replay_ = keep; }
    static constexpr std::chrono::seconds kGiveUp{30};

    // For a live source (audio that arrives as it is made, in bursts): play() holds what it
    // is given until this much is there, before the first push and after an underrun, so a
    // late burst finds that much still queued, as aplay's start threshold does. It adds as
    // much to the latency. 0 (the default) pushes at once. Call before open().
    void holdAtStart(std::chrono::milliseconds threshold) { threshold_ = threshold; }
    static constexpr std::chrono::milliseconds kLiveThreshold{250};

    // Bytes pushed again after a device lost them (a part of bytesQueued() when not kept).
    std::uint64_t bytesReplayed() const { return replayed_; }

    // Since the last open: bytes queued (once each when kept, else every push the library
    // took), and bytes the device played. Once close() has returned, what was played is
    // final.
    std::uint64_t bytesQueued() const { return queued_; }
    std::uint64_t bytesPlayed() const { return devices_.outputBytesTaken() - takenBefore_; }
    // Once close() has returned after a drain that ran to its end: the bytes queued that the
    // device did not play: what the library played into nothing while the device was away, and
    // what a lost device refused. 0 when the drain was interrupted: close() dropped what was
    // left.
    std::uint64_t bytesUnheard() const;
    std::uint32_t underruns() const { return underruns_; }
    const AudioFormat& format() const { return format_; }

  private:
    using Clock = std::chrono::steady_clock;
    std::chrono::nanoseconds durationOf(std::uint64_t bytes) const;
    void noteUnderrun(Clock::time_point now);
    // Pushes piece (at most one block) once; what became of it.
    enum class Push { Full, Paced, Queued };
    Push push(const std::uint8_t* piece, std::uint32_t n);
    // When kept: pushes from next_ on what is held, until next_ reaches end_; false when
    // interrupted. Rewinds to a block that ended unplayed first.
    bool pushHeld(const std::function<void()>& idle);
    // When kept: goes back to the first block that ended unplayed, if one did.
    void rewindToUnplayed();
    // Throws ToolError::failure with the system's words once a -D wav:PATH failed.
    void checkFile() const;

    const DeviceChoice& devices_;
    const bool realTime_;
    bool countUnderruns_ = true;
    QZVAudioPlay* handle_ = nullptr;
    AudioFormat format_;
    std::uint64_t queued_ = 0;
    std::uint64_t takenBefore_ = 0;  // what the device had played at the open
    bool drained_ = false;           // the last drain ran to its end
    Clock::time_point lastPush_;     // when the last accepted push returned
    std::uint32_t underruns_ = 0;
    static constexpr std::chrono::milliseconds kSettle{250};
    // When a push returns, its last byte is heard within what the ring holds (seven blocks at
    // most) and the device's buffer (ALSA's) take to play.
    static constexpr std::uint64_t kRingBytes = 7 * kMaxPiece;
    static constexpr std::uint64_t kDeviceBytes = 12288;
    // Past what the device said it held: the moment between its answer and the clock read.
    static constexpr std::chrono::milliseconds kSoundedMargin{10};
    Clock::time_point started_;  // the first push since open
    bool inFlight_ = false;      // at the last push: bytes queued that the device had not taken

    // What is kept: the last kHeld bytes pushed, a ring indexed by stream position, and where
    // each block queued to a device began (by its number modulo kBlocks).
    static constexpr std::size_t kHeld = 1 << 20;
    static constexpr std::size_t kBlocks = 256;
    bool replay_ = false;
    std::vector<std::uint8_t> held_;
    std::uint64_t end_ = 0;   // stream bytes held so far
    std::uint64_t next_ = 0;  // the next to push
    std::vector<std::uint64_t> blockAt_;
    std::uint64_t staleBelow_ = 0;  // blocks numbered below this were pushed again already
    std::uint64_t replayed_ = 0;
    Clock::time_point lastQueued_;  // when a push last reached a device
    std::chrono::milliseconds threshold_{0};
    std::vector<std::uint8_t> startHeld_;  // what play() holds until the threshold is there
    std::size_t startBytes_ = 0;           // the threshold, in bytes at the open's format
    bool holding_ = false;                 // below the threshold: play() holds
    std::uint32_t underrunsSeen_ = 0;      // at the last look: an underrun holds again
    // Pushes bytes as they are (live); false when interrupted.
    bool pushLive(const std::uint8_t* data, std::size_t bytes, const std::function<void()>& idle);
    bool givenUp_ = false;  // kGiveUp passed without a device: no more keeping
};
