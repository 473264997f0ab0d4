/*
 * Passes an output stream's calls on to the stream it wraps and notes what became of the audio.
 * open() wraps each stream that opens and hands it shared counters; write() feeds bytes, outages
 * and play-out time, while blockQueued() and blockDone() number the blocks. Another thread reads
 * the counters through the endpoint, so they are atomics, and release stores follow the values
 * they publish.
 */
#include "devices/CountingOutputEndpoint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace {

// Shares the counters instead of pointing back at the endpoint, so a stream that outlives it still
// has somewhere to count.
class CountingOutputStream : public platform::OutputStream {
  public:
    CountingOutputStream(std::unique_ptr<platform::OutputStream> inner,
                         std::shared_ptr<CountingOutputEndpoint::StreamCounts> counts,
                         std::shared_ptr<DeviceOutages> outages,
                         std::shared_ptr<std::atomic<std::uint64_t>> taken,
                         std::shared_ptr<CountingOutputEndpoint::BlockLedger> ledger,
                         std::uint32_t rate)
        : inner_(std::move(inner)),
          counts_(std::move(counts)),
          outages_(std::move(outages)),
          taken_(std::move(taken)),
          ledger_(std::move(ledger)),
          rate_(rate) {}

    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        bool played = inner_->write(data, bytes);
        if (played) {
            const auto now = std::chrono::steady_clock::now();
            const std::int64_t frames = inner_->framesBuffered();
            std::int64_t soundsBy = -1;
            if (frames >= 0 && rate_ > 0) {
                // Now plus the time the held frames last: 4410 frames at a rate of 44100 add
                // 100000000 ns, a tenth of a second.
                soundsBy =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch())
                        .count() +
                    frames * 1000000000 / rate_;
            }
            counts_->soundsBy.store(soundsBy, std::memory_order_relaxed);
            // Unknown (negative) is stored as 0, so a later refusal reports no frames lost.
            ledger_->heldFrames.store(std::max<std::int64_t>(frames, 0), std::memory_order_release);
            outages_->cameBack(DeviceOutages::Clock::now());
            // Added last, with release: a reader that sees these bytes through bytesTaken() also
            // sees the held frames stored above.
            taken_->fetch_add(bytes, std::memory_order_release);
        } else if (!aborted_.load()) {
            // Taken all the same, in its time, by a device that is away: played into nothing.
            outages_->wentAway(DeviceOutages::Clock::now());
            // heldFrames stays at what the last accepted block stored, which takeHeldFramesLost()
            // reads once it finds this flag.
            ledger_->refused.store(true, std::memory_order_release);
        }
        return played;
    }
    void abort() override {
        aborted_.store(true);  // first: a write this ends is no outage
        inner_->abort();
    }
    void resume() override {
        // Resumes before the flag falls, so a write still refused because of the abort is not
        // taken for an outage.
        inner_->resume();
        aborted_.store(false);
    }
    void setVolume(std::uint32_t volume) override { inner_->setVolume(volume); }
    // With 7 blocks queued so far, a stream's first block gets number 7, first_ keeps 7 and queued
    // becomes 8. A separate load and store are enough because one thread alone writes queued.
    void blockQueued() override {
        const std::uint64_t number = ledger_->queued.load(std::memory_order_relaxed);
        if (queuedHere_ == 0) {
            first_.store(number, std::memory_order_relaxed);
        }
        ++queuedHere_;
        inner_->blockQueued();
        ledger_->queued.store(number + 1, std::memory_order_release);
    }
    // If the stream's first block was 7, the third to end is 7 + 2 = 9. This needs the stream's
    // numbers to be consecutive, with no other stream queuing in between.
    void blockDone(bool played) override {
        // A stream's blocks end in the order they were queued, numbered from its first.
        const std::int64_t number =
            static_cast<std::int64_t>(first_.load(std::memory_order_relaxed) + endedHere_++);
        if (!played) {
            std::int64_t seen = ledger_->firstUnplayed.load(std::memory_order_relaxed);
            // A failed exchange reloads seen and tests again. With 9 stored, block 7 replaces it
            // and a later 8 does not.
            while ((seen < 0 || number < seen) && !ledger_->firstUnplayed.compare_exchange_weak(
                                                      seen, number, std::memory_order_acq_rel)) {
            }
        }
        inner_->blockDone(played);
        // Raised after firstUnplayed, so whoever sees the new count also finds the unplayed
        // number.
        ledger_->ended.fetch_add(1, std::memory_order_release);
    }
    platform::EndpointResult closeResult() override { return inner_->closeResult(); }
    bool lost() const override { return inner_->lost(); }

  private:
    std::unique_ptr<platform::OutputStream> inner_;
    std::shared_ptr<CountingOutputEndpoint::StreamCounts> counts_;
    std::shared_ptr<DeviceOutages> outages_;
    std::shared_ptr<std::atomic<std::uint64_t>> taken_;
    std::shared_ptr<CountingOutputEndpoint::BlockLedger> ledger_;
    const std::uint32_t rate_;
    std::uint64_t queuedHere_ = 0;  // the thread calling waveOutWrite's
    // The number of this stream's first block: set by the thread calling waveOutWrite before
    // that block is queued, read by the completion thread once the block ends.
    std::atomic<std::uint64_t> first_{0};
    std::uint64_t endedHere_ = 0;  // the completion thread's
    // Between abort() and resume() (the resetting thread); read by write() (completion thread).
    std::atomic<bool> aborted_{false};
};

}  // namespace

// Starts with counts at -1, so soundsBy() has something to read before any stream opens.
CountingOutputEndpoint::CountingOutputEndpoint(std::shared_ptr<platform::OutputEndpoint> inner)
    : inner_(std::move(inner)),
      counts_(std::make_shared<StreamCounts>()),
      outages_(std::make_shared<DeviceOutages>("output device")),
      taken_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      ledger_(std::make_shared<BlockLedger>()) {}

platform::EndpointResult CountingOutputEndpoint::open(
    const platform::PcmFormat& format, std::unique_ptr<platform::OutputStream>* stream) {
    std::unique_ptr<platform::OutputStream> opened;
    const platform::EndpointResult result = inner_->open(format, &opened);
    if (result != platform::EndpointResult::Ok) {
        return result;
    }
    auto counts = std::make_shared<StreamCounts>();
    *stream = std::make_unique<CountingOutputStream>(std::move(opened), counts, outages_, taken_,
                                                     ledger_, format.samplesPerSec);
    // Taken after the device has opened, so a slow open does not hold up readers; format and
    // counters then change together.
    std::lock_guard<std::mutex> guard(lock_);
    opened_ = format;
    counts_ = std::move(counts);
    return result;
}

std::optional<platform::PcmFormat> CountingOutputEndpoint::openedFormat() const {
    std::lock_guard<std::mutex> guard(lock_);
    return opened_;
}

std::optional<std::chrono::steady_clock::time_point> CountingOutputEndpoint::soundsBy() const {
    std::lock_guard<std::mutex> guard(lock_);
    const std::int64_t ns = counts_->soundsBy.load(std::memory_order_relaxed);
    if (ns < 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}
