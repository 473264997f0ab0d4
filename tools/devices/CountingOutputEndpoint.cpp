/*
 * Puts a counting wrapper around each output stream that opens. The wrapper passes calls on to the
 * real stream and records the outcome of each write: bytes taken and outages go into totals shared
 * by all streams, the expected end of sound into a record of that stream's own. The endpoint keeps
 * the record of the latest stream, and its getters read these from another thread, through atomics
 * and a lock.
 */
#include "devices/CountingOutputEndpoint.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace {

// Holds its counters by shared pointer, so they stay valid for a stream that outlives the endpoint
// or is replaced by a newer one.
class CountingOutputStream : public platform::OutputStream {
  public:
    CountingOutputStream(std::unique_ptr<platform::OutputStream> inner,
                         std::shared_ptr<CountingOutputEndpoint::StreamCounts> counts,
                         std::shared_ptr<DeviceOutages> outages,
                         std::shared_ptr<std::atomic<std::uint64_t>> taken, std::uint32_t rate)
        : inner_(std::move(inner)),
          counts_(std::move(counts)),
          outages_(std::move(outages)),
          taken_(std::move(taken)),
          rate_(rate) {}

    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        bool played = inner_->write(data, bytes);
        if (played) {
            const auto now = std::chrono::steady_clock::now();
            // The end of sound is now plus the frames still queued: 4410 frames at 44100 Hz give
            // 100,000,000 ns, a tenth of a second. A negative count or a zero rate leaves -1,
            // unknown.
            const std::int64_t frames = inner_->framesBuffered();
            std::int64_t soundsBy = -1;
            if (frames >= 0 && rate_ > 0) {
                soundsBy =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch())
                        .count() +
                    frames * 1000000000 / rate_;
            }
            counts_->soundsBy.store(soundsBy, std::memory_order_relaxed);
            outages_->cameBack(DeviceOutages::Clock::now());
            // Added last and with release order: a reader that sees these bytes through
            // bytesTaken() then also sees a soundsBy at least as new as this block's.
            taken_->fetch_add(bytes, std::memory_order_release);
        } else if (!aborted_.load()) {
            // Taken all the same, in its time, by a device that is away: played into nothing.
            outages_->wentAway(DeviceOutages::Clock::now());
            outages_->lost(bytes);
        }
        return played;
    }
    void abort() override {
        aborted_.store(true);  // first: a write this ends is no outage
        inner_->abort();
    }
    void resume() override {
        inner_->resume();
        // Cleared only after the inner stream has resumed, so a write refused until then still
        // counts as part of the reset.
        aborted_.store(false);
    }
    void setVolume(std::uint32_t volume) override { inner_->setVolume(volume); }
    void blockQueued() override { inner_->blockQueued(); }
    void blockDone(bool played) override { inner_->blockDone(played); }
    platform::EndpointResult closeResult() override { return inner_->closeResult(); }
    bool lost() const override { return inner_->lost(); }

  private:
    std::unique_ptr<platform::OutputStream> inner_;
    std::shared_ptr<CountingOutputEndpoint::StreamCounts> counts_;
    std::shared_ptr<DeviceOutages> outages_;
    std::shared_ptr<std::atomic<std::uint64_t>> taken_;
    const std::uint32_t rate_;
    // Between abort() and resume() (the resetting thread); read by write() (completion thread).
    std::atomic<bool> aborted_{false};
};

}  // namespace

// The first StreamCounts belongs to no stream; it lets soundsBy() answer "unknown" before any open
// without a null check.
CountingOutputEndpoint::CountingOutputEndpoint(std::shared_ptr<platform::OutputEndpoint> inner)
    : inner_(std::move(inner)),
      counts_(std::make_shared<StreamCounts>()),
      outages_(std::make_shared<DeviceOutages>("output device")),
      taken_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

platform::EndpointResult CountingOutputEndpoint::open(
    const platform::PcmFormat& format, std::unique_ptr<platform::OutputStream>* stream) {
    std::unique_ptr<platform::OutputStream> opened;
    // A failed open returns before anything is stored, so the caller's stream, the last opened
    // format and its counts stay as they were.
    const platform::EndpointResult result = inner_->open(format, &opened);
    if (result != platform::EndpointResult::Ok) {
        return result;
    }
    auto counts = std::make_shared<StreamCounts>();
    *stream = std::make_unique<CountingOutputStream>(std::move(opened), counts, outages_, taken_,
                                                     format.samplesPerSec);
    // Taken only for the swap, so a slow device open does not hold up the getters. From here
    // soundsBy() has no answer until the new stream's first block.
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
    // The lock guards the pointer against a swap in open(); the value behind it is atomic, since
    // write() stores it without this lock.
    std::lock_guard<std::mutex> guard(lock_);
    const std::int64_t ns = counts_->soundsBy.load(std::memory_order_relaxed);
    if (ns < 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}
