#include "devices/PacedInputEndpoint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The capture buffer a stream feeds holds sixteen chunks: a device may be ahead of real time
// by half of them (what it gathered before its first read) and be passed on at once. One
// that is ahead by more, read after read, keeps no time.
constexpr std::uint32_t kLeadChunks = 8;
constexpr int kPushesAheadForNoClock = 3;
// A stream not found keeping no time by then is passed on as it comes from there on: a
// device's clock may run a little fast of the system's, and holding it back would overrun it.
constexpr std::chrono::seconds kJudgedFor(3);

// Stands between the stream and the capture buffer: passes each chunk on when real time
// since the stream's first read allows it, which for a device keeping time is at once.
class PacedTarget : public platform::CaptureTarget {
  public:
    PacedTarget(platform::CaptureTarget* inner, const platform::PcmFormat& format)
        : inner_(inner),
          bytesPerSec_(std::max<std::uint32_t>(format.bytesPerSec(), 1)),
          chunk_(std::max<std::uint32_t>(1, std::min(format.bytesPerSec() / 8, 1600u) /
                                                std::max(format.blockAlign(), 1u)) *
                 std::max(format.blockAlign(), 1u)) {}

    // The stream's thread, one push at a time.
    void push(const std::uint8_t* data, std::uint32_t bytes) override {
        const Clock::time_point now = Clock::now();
        if (pushes_++ == 0) {
            first_ = now;
        }
        if (!noClock_ && now - first_ > kJudgedFor) {
            inner_->push(data, bytes);
            return;
        }
        const double lead = double(kLeadChunks) * chunk_;
        bool held = false;
        for (std::uint32_t done = 0; done < bytes && !stopping_.load();) {
            const std::uint32_t n = std::min(chunk_, bytes - done);
            const auto due =
                first_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             std::max(0.0, double(delivered_) - lead) / bytesPerSec_));
            if (due > Clock::now()) {
                held = true;
                std::this_thread::sleep_until(due);
            }
            inner_->push(data + done, n);
            delivered_ += n;
            done += n;
        }
        if (held && ++pushesAhead_ >= kPushesAheadForNoClock) {
            noClock_ = true;
        }
    }

    // The stream's owner, as it stops the stream: a push still held gives up.
    void stop() { stopping_.store(true); }

  private:
    platform::CaptureTarget* const inner_;
    const double bytesPerSec_;
    const std::uint32_t chunk_;  // whole frames, as the library's chunks
    // The stream's thread only.
    std::uint64_t pushes_ = 0;
    Clock::time_point first_;
    std::uint64_t delivered_ = 0;
    int pushesAhead_ = 0;
    bool noClock_ = false;
    // Set by the owner's thread, read by the stream's.
    std::atomic<bool> stopping_{false};
};

class PacedStream : public platform::InputStream {
  public:
    explicit PacedStream(std::unique_ptr<PacedTarget> target) : target_(std::move(target)) {}
    ~PacedStream() override { stop(); }

    PacedTarget* target() { return target_.get(); }
    void adopt(std::unique_ptr<platform::InputStream> inner) { inner_ = std::move(inner); }

    platform::EndpointResult start() override { return inner_->start(); }
    void stop() override {
        target_->stop();
        inner_->stop();
    }

  private:
    // Declared first, so destroyed last: the inner stream pushes to it until it is gone.
    std::unique_ptr<PacedTarget> target_;
    std::unique_ptr<platform::InputStream> inner_;
};

}  // namespace

platform::EndpointResult PacedInputEndpoint::open(const platform::PcmFormat& format,
                                                  platform::CaptureTarget* target,
                                                  std::unique_ptr<platform::InputStream>* stream) {
    stream->reset();
    if (target == nullptr) {
        return inner_->open(format, target, stream);
    }
    auto paced = std::make_unique<PacedStream>(std::make_unique<PacedTarget>(target, format));
    std::unique_ptr<platform::InputStream> inner;
    const platform::EndpointResult result = inner_->open(format, paced->target(), &inner);
    if (result != platform::EndpointResult::Ok) {
        return result;
    }
    paced->adopt(std::move(inner));
    *stream = std::move(paced);
    return result;
}
