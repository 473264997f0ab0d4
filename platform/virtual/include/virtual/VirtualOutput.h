// A virtual output device for tests and tools: records what is played, plays on a manual clock
// (time moves only in finishBlocks) or in real time, and has fault knobs. Install it with
// platform::setDefaultOutput(). All members are safe on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "endpoints/OutputEndpoint.h"

namespace platform {

class VirtualOutputStream;

class VirtualOutput : public OutputEndpoint {
  public:
    enum class Clock {
        Manual,    // a block finishes only when finishBlocks() says so
        RealTime,  // blocks play at the format's byte rate
    };

    explicit VirtualOutput(Clock clock = Clock::Manual);
    ~VirtualOutput() override;

    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override;

    // Manual clock: finishes the next n queued blocks (fewer if fewer are queued) and returns
    // once their WOM_DONEs have been delivered. Returns how many it finished. With several
    // streams open, blocks finish in whichever order their completion threads take them.
    std::size_t finishBlocks(std::size_t n);
    // Blocks queued to waveOut and not yet finished, on every stream.
    std::size_t pendingBlocks() const;
    // Waits until at least bytes have been played or the deadline passes; true if played.
    bool waitPlayed(std::size_t bytes, std::chrono::milliseconds deadline) const;

    // The record, oldest first.
    std::vector<std::uint8_t> played() const;         // every byte played, in order
    std::vector<std::uint32_t> playedBlocks() const;  // the size of each block played
    std::uint32_t volume() const;                     // last volume set; full at first
    int openStreams() const;
    void clearRecord();  // forgets played bytes

    // Fault knobs. Refusals are tried in the order given; times < 0 means for ever.
    void refuse(std::function<bool(const PcmFormat&)> match,
                EndpointResult result = EndpointResult::BadFormat, int times = -1);
    void refuseBits(std::uint32_t bitsPerSample, EndpointResult result = EndpointResult::BadFormat,
                    int times = -1);
    void setNoDevice(bool none);  // open answers NoDevice
    // The next n closes are answered with result.
    void refuseCloses(int n, EndpointResult result = EndpointResult::StillPlaying);
    // Every stream open now loses its device, as when a device is removed: it plays nothing
    // more and says it is lost. Streams opened later play.
    void loseStreams();

  private:
    friend class VirtualOutputStream;
    struct Refusal {
        std::function<bool(const PcmFormat&)> match;
        EndpointResult result;
        int times;
    };

    // Called by the streams.
    bool play(VirtualOutputStream& stream, const std::uint8_t* data, std::uint32_t bytes);
    bool lost(const VirtualOutputStream& stream) const;
    void abort(VirtualOutputStream& stream);
    void resume(VirtualOutputStream& stream);
    void setVolume(std::uint32_t volume);
    void blockQueued();
    void blockDone();
    EndpointResult closeResult();
    void streamClosed();

    const Clock clock_;
    // Guarded by mutex_: test threads, callers of waveOut and the completion threads.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t queued_ = 0;    // blocks queued, ever
    std::uint64_t done_ = 0;      // blocks whose WOM_DONE was delivered, ever
    std::uint64_t released_ = 0;  // blocks the manual clock lets finish, ever
    std::vector<std::uint8_t> played_;
    std::vector<std::uint32_t> playedBlocks_;
    std::uint32_t volume_ = 0xFFFFFFFFu;
    int openStreams_ = 0;
    bool noDevice_ = false;
    std::vector<Refusal> refusals_;
    int closeRefusals_ = 0;
    EndpointResult closeRefusal_ = EndpointResult::Ok;
    std::uint64_t losses_ = 0;  // loseStreams() calls, ever
};

}  // namespace platform
