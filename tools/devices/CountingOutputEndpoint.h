// Wraps the output endpoint the tool plays on, to learn what the library cannot say: the
// format the device was really opened with (after the library's 16-bit retry), how many
// bytes the device has taken, so the tool knows when its audio has played out, which blocks
// ended unplayed, so a player may push them again, and when the device went away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/DeviceOutages.h"
#include "endpoints/OutputEndpoint.h"

class CountingOutputEndpoint : public platform::OutputEndpoint {
  public:
    explicit CountingOutputEndpoint(std::shared_ptr<platform::OutputEndpoint> inner);

    platform::EndpointResult open(const platform::PcmFormat& format,
                                  std::unique_ptr<platform::OutputStream>* stream) override;

    // The format of the last stream opened, if any opened.
    std::optional<platform::PcmFormat> openedFormat() const;

    // Bytes every stream opened so far has played (a block refused by a device that is away
    // counts as lost instead). The library opens a stream of its own once a lost device is
    // back; what it played into nothing before that reaches no stream.
    std::uint64_t bytesTaken() const { return taken_->load(std::memory_order_acquire); }

    // When what the last stream has taken will have sounded, as the device said at its last
    // block; none when the device cannot tell.
    std::optional<std::chrono::steady_clock::time_point> soundsBy() const;

    // The output device's outages, over every stream opened.
    DeviceOutages& outages() const { return *outages_; }

    // Blocks queued to a stream (waveOutWrite reached a device), over every stream: each is
    // numbered by the count before it. A push the library took while no device was open (it
    // paces such pushes away) queued none.
    std::uint64_t blocksQueued() const { return ledger_->queued.load(std::memory_order_acquire); }
    // The lowest number of a block that ended unplayed (a lost device refused it, or a reset
    // dropped it) since the last call, and forgets it; -1 for none.
    std::int64_t takeFirstUnplayed() const {
        return ledger_->firstUnplayed.exchange(-1, std::memory_order_acq_rel);
    }
    // Frames the device said it still held after the last block it took, when it refused a
    // block since (a server killed takes them with it), and forgets the refusal; 0 otherwise
    // (a device that stood still plays them once it goes on).
    std::int64_t takeHeldFramesLost() const {
        return ledger_->refused.exchange(false, std::memory_order_acq_rel)
                   ? ledger_->heldFrames.load(std::memory_order_acquire)
                   : 0;
    }
    // Blocks that ended, played or not.
    std::uint64_t blocksEnded() const { return ledger_->ended.load(std::memory_order_acquire); }

    // The fate of every block queued. queued is written by the thread calling waveOutWrite,
    // the rest by the streams' completion threads; all read by the tool's main thread.
    struct BlockLedger {
        std::atomic<std::uint64_t> queued{0};
        std::atomic<std::uint64_t> ended{0};
        std::atomic<std::int64_t> firstUnplayed{-1};
        // What the device said it still held to play after the last block it took, and
        // whether a block was refused since (the device died, and what it held with it).
        std::atomic<std::int64_t> heldFrames{0};
        std::atomic<bool> refused{false};
    };

    // What one stream's write() (completion thread) tells the tool's main thread.
    struct StreamCounts {
        // steady_clock nanoseconds when the bytes taken will have sounded; -1 for unknown.
        std::atomic<std::int64_t> soundsBy{-1};
    };

  private:
    std::shared_ptr<platform::OutputEndpoint> inner_;
    // Guards opened_ and counts_ (the pointer): the opening thread and the tool's main thread.
    mutable std::mutex lock_;
    std::optional<platform::PcmFormat> opened_;
    // Each open gets new counts, so a stream still closing counts into its own.
    std::shared_ptr<StreamCounts> counts_;
    // Fed by every stream's write() (completion thread), read by the tool's main thread.
    const std::shared_ptr<DeviceOutages> outages_;
    const std::shared_ptr<std::atomic<std::uint64_t>> taken_;  // by every stream
    const std::shared_ptr<BlockLedger> ledger_;
};
