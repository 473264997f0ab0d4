#include "devices/WavFileEndpoint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/ToolError.h"
#include "devices/FormatBridge.h"
#include "files/PcmCodec.h"
#include "files/SoundFileReader.h"
#include "files/SoundFileWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds durationOf(std::uint64_t bytes, std::uint32_t byteRate) {
    return std::chrono::nanoseconds(bytes / byteRate * 1000000000ull +
                                    bytes % byteRate * 1000000000ull / byteRate);
}

class FileOutputStream : public platform::OutputStream {
  public:
    FileOutputStream(std::unique_ptr<SoundFileWriter> writer, std::uint32_t byteRate, bool fast,
                     std::shared_ptr<WavFileEndpoint::Problem> problem)
        : writer_(std::move(writer)),
          byteRate_(byteRate),
          fast_(fast),
          problem_(std::move(problem)) {}

    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        if (aborted_.load(std::memory_order_acquire) || failed_) {
            return false;
        }
        try {
            writer_->write(data, bytes);
        } catch (const ToolError& e) {
            // The disk is full or gone, which the tool says. Nothing more is written: what
            // the file holds stays as it was, its header made to cover it on close.
            problem_->set(e.what());
            failed_ = true;
            return false;
        }
        if (fast_) {
            return true;
        }
        auto now = Clock::now();
        if (played_ == 0 || now > start_ + durationOf(played_, byteRate_)) {
            start_ = now - durationOf(played_, byteRate_);  // first block, or fell behind
        }
        played_ += bytes;
        auto due = start_ + durationOf(played_, byteRate_) -
                   std::chrono::milliseconds(WavFileEndpoint::kLeadMs);
        std::unique_lock<std::mutex> hold(waitLock_);
        wake_.wait_until(hold, due, [this] { return aborted_.load(std::memory_order_acquire); });
        return true;  // the block is in the file, however early an abort ends the wait
    }

    void abort() override {
        {
            std::lock_guard<std::mutex> guard(waitLock_);
            aborted_.store(true, std::memory_order_release);
        }
        wake_.notify_all();
    }

    void resume() override { aborted_.store(false, std::memory_order_release); }

  private:
    std::unique_ptr<SoundFileWriter> writer_;  // completion thread, then the closing thread
    const std::uint32_t byteRate_;
    const bool fast_;
    const std::shared_ptr<WavFileEndpoint::Problem> problem_;
    Clock::time_point start_;   // completion thread only: when byte 0 would have played
    std::uint64_t played_ = 0;  // completion thread only
    bool failed_ = false;       // completion thread only: a write failed
    std::mutex waitLock_;       // pairs with wake_ for the paced wait
    std::condition_variable wake_;
    // Set by abort() (reset/close caller), cleared by resume(); read by write().
    std::atomic<bool> aborted_{false};
};

class FileInputStream : public platform::InputStream {
  public:
    static constexpr auto kTick = std::chrono::milliseconds(5);

    FileInputStream(std::unique_ptr<SoundFileReader> reader, const platform::PcmFormat& format,
                    platform::CaptureTarget* target,
                    std::shared_ptr<WavFileEndpoint::Problem> shortfall)
        : reader_(std::move(reader)),
          shortfall_(std::move(shortfall)),
          format_(format),
          codec_(format.bitsPerSample),
          target_(target),
          frames_(format.samplesPerSec / 50 + 1),
          samples_(frames_ * format.channels),
          bytes_(frames_ * format.blockAlign()) {}

    ~FileInputStream() override { stop(); }

    platform::EndpointResult start() override {
        if (!thread_.joinable()) {
            stopping_.store(false, std::memory_order_relaxed);
            thread_ = std::thread([this] { run(); });
        }
        return platform::EndpointResult::Ok;
    }

    void stop() override {
        if (thread_.joinable()) {
            stopping_.store(true, std::memory_order_relaxed);
            thread_.join();
        }
    }

  private:
    void run() {
        auto origin = Clock::now();
        std::uint64_t pushedFrames = 0;
        while (!stopping_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(kTick);
            auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin);
            std::uint64_t due =
                static_cast<std::uint64_t>(elapsed.count()) * format_.samplesPerSec / 1000000;
            while (pushedFrames < due && !stopping_.load(std::memory_order_relaxed)) {
                auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(due - pushedFrames, frames_));
                // Read until the piece is whole or the file has ended, so the reader knows
                // when it ended sooner than its header said.
                std::size_t got = 0;
                while (!ended_ && got < want) {
                    const std::size_t n = readFrames(got, want - got);
                    got += n;
                    ended_ = n == 0;
                }
                if (ended_ && !endTold_) {
                    endTold_ = true;
                    const std::string cut = reader_->truncation();
                    if (!cut.empty()) {
                        shortfall_->set(reader_->name() + ": " + cut, readTotal_ + got);
                    }
                }
                if (got < want) {
                    std::fill(
                        samples_.begin() + static_cast<std::ptrdiff_t>(got * format_.channels),
                        samples_.begin() + static_cast<std::ptrdiff_t>(want * format_.channels), 0);
                }
                readTotal_ += got;
                codec_.encode(samples_.data(), want * format_.channels, bytes_.data());
                target_->push(bytes_.data(),
                              static_cast<std::uint32_t>(want * format_.blockAlign()));
                pushedFrames += want;
            }
        }
    }

    // Reads up to want frames into samples_ from frame at on.
    std::size_t readFrames(std::size_t at, std::size_t want) {
        try {
            return reader_->read(samples_.data() + at * format_.channels, want);
        } catch (const ToolError&) {
            return 0;  // a read error ends the file: silence follows
        }
    }

    std::unique_ptr<SoundFileReader> reader_;  // the stream's thread only
    const std::shared_ptr<WavFileEndpoint::Problem> shortfall_;
    const platform::PcmFormat format_;
    const PcmCodec codec_;
    platform::CaptureTarget* const target_;
    const std::size_t frames_;
    std::vector<std::int32_t> samples_;  // the stream's thread only
    std::vector<std::uint8_t> bytes_;    // the stream's thread only
    bool ended_ = false;                 // the stream's thread only
    bool endTold_ = false;               // the stream's thread only
    std::uint64_t readTotal_ = 0;        // the stream's thread only: frames of the file
    std::thread thread_;                 // start()/stop() caller only
    // Set by stop() (the owner's thread), read by the stream's thread.
    std::atomic<bool> stopping_{false};
};

}  // namespace

WavFileEndpoint::WavFileEndpoint(std::string path, bool fast)
    : path_(std::move(path)), fast_(fast) {}

platform::EndpointResult WavFileEndpoint::open(const platform::PcmFormat& format,
                                               std::unique_ptr<platform::OutputStream>* stream) {
    if (format.blockAlign() == 0 || format.samplesPerSec == 0) {
        return platform::EndpointResult::BadFormat;
    }
    try {
        auto writer = std::make_unique<SoundFileWriter>(path_, SoundFileWriter::Type::Wav,
                                                        toAudioFormat(format));
        *stream = std::make_unique<FileOutputStream>(std::move(writer), format.bytesPerSec(), fast_,
                                                     problem_);
        return platform::EndpointResult::Ok;
    } catch (const ToolError& e) {
        problem_->set(e.what());
        return platform::EndpointResult::NoDevice;
    }
}

void WavFileEndpoint::Problem::set(const std::string& why, std::uint64_t count) {
    std::lock_guard<std::mutex> guard(lock);
    if (message.empty()) {
        message = why;  // the first: what follows it follows from it
        frames = count;
    }
}

std::uint64_t WavFileEndpoint::framesThere() const {
    std::lock_guard<std::mutex> guard(shortfall_->lock);
    return shortfall_->frames;
}

std::string WavFileEndpoint::shortfall() const {
    std::lock_guard<std::mutex> guard(shortfall_->lock);
    return shortfall_->message;
}

std::string WavFileEndpoint::problem() const {
    std::lock_guard<std::mutex> guard(problem_->lock);
    return problem_->message;
}

platform::EndpointResult WavFileEndpoint::probe() {
    try {
        SoundFileReader reader(path_, std::nullopt);
        return platform::EndpointResult::Ok;
    } catch (const ToolError&) {
        return platform::EndpointResult::NoDevice;
    }
}

platform::EndpointResult WavFileEndpoint::open(const platform::PcmFormat& format,
                                               platform::CaptureTarget* target,
                                               std::unique_ptr<platform::InputStream>* stream) {
    try {
        auto reader = std::make_unique<SoundFileReader>(path_, std::nullopt);
        const auto& file = reader->format();
        if (file.channels != format.channels || file.samplesPerSec != format.samplesPerSec ||
            format.blockAlign() == 0) {
            return platform::EndpointResult::BadFormat;
        }
        *stream = std::make_unique<FileInputStream>(std::move(reader), format, target, shortfall_);
        return platform::EndpointResult::Ok;
    } catch (const ToolError&) {
        return platform::EndpointResult::NoDevice;
    }
}
