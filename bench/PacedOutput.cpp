/*
 * Stands in for a sound device by timing alone: a stream never reads the samples, and write blocks
 * until they would have finished playing. abort cuts that wait short from another thread, and
 * writes keep returning false until resume.
 */
#include "PacedOutput.h"

#include <algorithm>
#include <chrono>

namespace qzvbench {

namespace {

class PacedStream : public platform::OutputStream {
  public:
    // At least 1, since write divides by it.
    explicit PacedStream(std::uint32_t bytesPerSec) : bytesPerSec_(std::max(1u, bytesPerSec)) {}

    // The completion thread: sleeps until the block has played, unless aborted first.
    bool write(const std::uint8_t*, std::uint32_t bytes) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Chaining from the previous deadline keeps late wake-ups from adding up; after an idle
        // gap, now wins. At 176400 bytes per second, 4096 bytes add 23219 us.
        playedUntil_ =
            std::max(playedUntil_, now) +
            std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 1000000 / bytesPerSec_);
        // Releases the mutex while waiting, so abort can get in; an abort already set returns at
        // once.
        aborted_.wait_until(lock, playedUntil_, [this] { return abort_; });
        return !abort_;
    }
    void abort() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abort_ = true;
        }
        aborted_.notify_all();
    }
    void resume() override {
        std::lock_guard<std::mutex> lock(mutex_);
        abort_ = false;
    }

  private:
    const std::uint32_t bytesPerSec_;
    // Guarded by mutex_: the completion thread, and the thread resetting or closing.
    std::mutex mutex_;
    std::condition_variable aborted_;
    bool abort_ = false;
    std::chrono::steady_clock::time_point playedUntil_;
};

}  // namespace

platform::EndpointResult PacedOutput::open(const platform::PcmFormat& format,
                                           std::unique_ptr<platform::OutputStream>* stream) {
    stream->reset(new PacedStream(format.bytesPerSec()));
    return platform::EndpointResult::Ok;
}

}  // namespace qzvbench
