#include "virtual/VirtualCable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Input streams wake this often to hand on what has reached them.
constexpr auto kInputTick = std::chrono::milliseconds(1);
// Largest piece an input stream pushes at once.
constexpr std::uint32_t kMaxPush = 4096;

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kNsPerSec = 1000000000u;

// The audio on the cable: a ring of bytes indexed by absolute play position (bytes since the
// line's origin at the format's byte rate), shared by the streams open on it.
//
// The one output stream writes each block ahead of the play position, filling any gap since
// its last block with silence; input streams copy out positions behind the play position,
// taking everything not yet written as silence. The ring holds four times the delay plus four
// seconds, so a reader a quarter ring behind still reads what was played, not a later lap.
// A short lock orders the two: the cable is a virtual device, not the library's data path.
class Line {
  public:
    Line(const PcmFormat& format, std::uint32_t delayMs)
        : format_(format),
          align_(format.blockAlign()),
          byteRate_(format.bytesPerSec()),
          silence_(format.bitsPerSample == 8 ? 0x80 : 0x00),
          size_(alignDown(4 * bytesFor(delayMs + 1000) + 4 * kMaxPush)),
          readDelay_(alignDown(bytesFor(delayMs - VirtualCable::kGuardMs))),
          ring_(size_, silence_),
          origin_(Clock::now()) {}

    const PcmFormat& format() const { return format_; }
    // Reader: the largest piece handed on at once, in whole frames.
    std::uint32_t pushPiece() const { return static_cast<std::uint32_t>(alignDown(kMaxPush)); }
    std::uint32_t maxPiece() const { return static_cast<std::uint32_t>(alignDown(size_ / 8)); }

    Clock::time_point timeAt(std::uint64_t position) const {
        std::uint64_t ns =
            position / byteRate_ * kNsPerSec + position % byteRate_ * kNsPerSec / byteRate_;
        return origin_ + std::chrono::nanoseconds(ns);
    }

    // Writer: plays bytes from the guard's distance ahead of the play position at time now,
    // or right after the previous block if that is later. Returns where the block ends.
    std::uint64_t write(Clock::time_point now, std::uint64_t previousEnd, const std::uint8_t* data,
                        std::uint32_t bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        std::uint64_t from = std::min(previousEnd, written_);
        std::uint64_t start = std::max(guarded(now), from);
        from = std::max(from, start + bytes > size_ ? start + bytes - size_ : 0);
        fill(from, start);
        for (std::uint32_t done = 0; done < bytes;) {
            std::uint64_t slot = (start + done) % size_;
            auto n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes - done, size_ - slot));
            std::memcpy(&ring_[slot], data + done, n);
            done += n;
        }
        written_ = start + bytes;
        return written_;
    }

    // Drops what was written beyond the guard's distance from the play position.
    void truncate(Clock::time_point now) {
        std::lock_guard<std::mutex> guard(lock_);
        written_ = std::min(written_, guarded(now));
    }

    // Reader: how far inputs have heard at time now.
    std::uint64_t heardUpTo(Clock::time_point now) const {
        auto p = alignDown(positionAt(now));
        return p > readDelay_ ? p - readDelay_ : 0;
    }

    // Reader: a reader that fell this far behind skips ahead instead.
    std::uint64_t readerLag() const { return alignDown(size_ / 4); }

    // Reader: copies [position, position + bytes) into out.
    void read(std::uint64_t position, std::uint32_t bytes, std::uint8_t* out) const {
        std::lock_guard<std::mutex> guard(lock_);
        for (std::uint32_t done = 0; done < bytes;) {
            std::uint64_t p = position + done;
            std::uint64_t slot = p % size_;
            auto n =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes - done, size_ - slot));
            if (p >= written_) {
                std::memset(out + done, silence_, bytes - done);
                return;
            }
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, written_ - p));
            std::memcpy(out + done, &ring_[slot], n);
            done += n;
        }
    }

  private:
    std::uint64_t positionAt(Clock::time_point t) const {
        if (t <= origin_) {
            return 0;
        }
        auto ns = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin_).count());
        return ns / kNsPerSec * byteRate_ + ns % kNsPerSec * byteRate_ / kNsPerSec;
    }
    std::uint64_t guarded(Clock::time_point now) const {
        return alignUp(positionAt(now + std::chrono::milliseconds(VirtualCable::kGuardMs)));
    }
    void fill(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t p = from; p < to;) {
            std::uint64_t slot = p % size_;
            std::uint64_t n = std::min<std::uint64_t>(to - p, size_ - slot);
            std::memset(&ring_[slot], silence_, n);
            p += n;
        }
    }
    std::uint64_t bytesFor(std::uint32_t ms) const { return byteRate_ * ms / 1000; }
    std::uint64_t alignDown(std::uint64_t p) const { return p - p % align_; }
    std::uint64_t alignUp(std::uint64_t p) const { return alignDown(p + align_ - 1); }

    const PcmFormat format_;
    const std::uint32_t align_;
    const std::uint64_t byteRate_;
    const std::uint8_t silence_;
    const std::uint64_t size_;
    const std::uint64_t readDelay_;
    mutable std::mutex lock_;  // guards ring_ and written_: the output's completion thread
                               // and abort() caller, every input stream's thread
    std::vector<std::uint8_t> ring_;
    std::uint64_t written_ = 0;  // end of what the output has written; silence from here on
    const Clock::time_point origin_;
};

}  // namespace

// What the two endpoints share: the line streams are open on, and who is open.
struct VirtualCable::Shared {
    explicit Shared(std::uint32_t delay) : delayMs(std::max(delay, kGuardMs)) {}

    // Returns the open line, or one made for format; nullptr when another format is open.
    std::shared_ptr<Line> lineFor(const PcmFormat& format) {
        auto open = line.lock();
        if (open) {
            return open->format() == format ? open : nullptr;
        }
        open = std::make_shared<Line>(format, delayMs);
        line = open;
        return open;
    }

    const std::uint32_t delayMs;
    std::mutex lock;           // guards line and outputOpen: open and close, any thread
    std::weak_ptr<Line> line;  // alive while a stream holds it
    bool outputOpen = false;
};

namespace {

class CableOutputStream : public OutputStream {
  public:
    CableOutputStream(std::shared_ptr<VirtualCable::Shared> shared, std::shared_ptr<Line> line)
        : shared_(std::move(shared)), line_(std::move(line)) {}

    ~CableOutputStream() override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->outputOpen = false;
    }

    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        while (bytes > 0) {
            if (aborted_.load(std::memory_order_acquire)) {
                line_->truncate(Clock::now());
                return false;
            }
            std::uint32_t n = std::min(bytes, line_->maxPiece());
            end_ = line_->write(Clock::now(), end_, data, n);
            data += n;
            bytes -= n;
            // Play in real time: take the next block only when this one is nearly through.
            auto due = line_->timeAt(end_) - std::chrono::milliseconds(VirtualCable::kLeadMs);
            std::unique_lock<std::mutex> hold(waitLock_);
            wake_.wait_until(hold, due,
                             [this] { return aborted_.load(std::memory_order_acquire); });
        }
        if (aborted_.load(std::memory_order_acquire)) {
            line_->truncate(Clock::now());
            return false;
        }
        return true;
    }

    void abort() override {
        {
            std::lock_guard<std::mutex> guard(waitLock_);
            aborted_.store(true, std::memory_order_release);
        }
        wake_.notify_all();
        line_->truncate(Clock::now());
    }

    void resume() override { aborted_.store(false, std::memory_order_release); }

  private:
    std::shared_ptr<VirtualCable::Shared> shared_;
    std::shared_ptr<Line> line_;
    std::uint64_t end_ = 0;  // completion thread only: where the last block ended
    std::mutex waitLock_;    // pairs with wake_ for write()'s paced wait
    std::condition_variable wake_;
    // Set by abort() (reset/close caller), cleared by resume(); read by write().
    std::atomic<bool> aborted_{false};
};

class CableInputStream : public InputStream {
  public:
    CableInputStream(std::shared_ptr<Line> line, CaptureTarget* target)
        : line_(std::move(line)), target_(target), piece_(kMaxPush) {}

    ~CableInputStream() override { stop(); }

    EndpointResult start() override {
        if (thread_.joinable()) {
            return EndpointResult::Ok;
        }
        stopping_.store(false, std::memory_order_relaxed);
        thread_ = std::thread([this] { run(); });
        return EndpointResult::Ok;
    }

    void stop() override {
        if (!thread_.joinable()) {
            return;
        }
        stopping_.store(true, std::memory_order_relaxed);
        thread_.join();
    }

  private:
    void run() {
        std::uint64_t read = line_->heardUpTo(Clock::now());
        auto tick = Clock::now();
        while (!stopping_.load(std::memory_order_relaxed)) {
            tick += kInputTick;
            auto now = Clock::now();
            if (tick < now - 50 * kInputTick) {
                tick = now;  // overslept: do not try to catch up tick by tick
            }
            std::this_thread::sleep_until(tick);
            std::uint64_t upTo = line_->heardUpTo(Clock::now());
            if (upTo > read + line_->readerLag()) {
                read = upTo - line_->readerLag();
            }
            while (read < upTo) {
                auto n = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(upTo - read, line_->pushPiece()));
                line_->read(read, n, piece_.data());
                target_->push(piece_.data(), n);
                read += n;
            }
        }
    }

    std::shared_ptr<Line> line_;
    CaptureTarget* const target_;
    std::vector<std::uint8_t> piece_;  // the stream's thread only
    std::thread thread_;               // start()/stop() caller only
    // Set by stop() (the owner's thread), read by the stream's thread.
    std::atomic<bool> stopping_{false};
};

class CableOutput : public OutputEndpoint {
  public:
    explicit CableOutput(std::shared_ptr<VirtualCable::Shared> shared)
        : shared_(std::move(shared)) {}

    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override {
        if (!format.withinDeviceLimits()) {
            return EndpointResult::BadFormat;
        }
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (shared_->outputOpen) {
            return EndpointResult::Busy;
        }
        auto line = shared_->lineFor(format);
        if (!line) {
            return EndpointResult::BadFormat;
        }
        *stream = std::make_unique<CableOutputStream>(shared_, std::move(line));
        shared_->outputOpen = true;
        return EndpointResult::Ok;
    }

  private:
    std::shared_ptr<VirtualCable::Shared> shared_;
};

class CableInput : public InputEndpoint {
  public:
    explicit CableInput(std::shared_ptr<VirtualCable::Shared> shared)
        : shared_(std::move(shared)) {}

    EndpointResult probe() override { return EndpointResult::Ok; }

    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream) override {
        if (!format.withinDeviceLimits()) {
            return EndpointResult::BadFormat;
        }
        std::lock_guard<std::mutex> guard(shared_->lock);
        auto line = shared_->lineFor(format);
        if (!line) {
            return EndpointResult::BadFormat;
        }
        *stream = std::make_unique<CableInputStream>(std::move(line), target);
        return EndpointResult::Ok;
    }

  private:
    std::shared_ptr<VirtualCable::Shared> shared_;
};

}  // namespace

VirtualCable::VirtualCable(std::uint32_t delayMs)
    : shared_(std::make_shared<Shared>(delayMs)),
      output_(std::make_shared<CableOutput>(shared_)),
      input_(std::make_shared<CableInput>(shared_)) {}

VirtualCable::~VirtualCable() = default;

std::uint32_t VirtualCable::delayMs() const {
    return shared_->delayMs;
}

std::shared_ptr<OutputEndpoint> VirtualCable::output() const {
    return output_;
}

std::shared_ptr<InputEndpoint> VirtualCable::input() const {
    return input_;
}

}  // namespace platform
