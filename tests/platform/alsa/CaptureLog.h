// Collects captured bytes from whatever thread delivers them, and lets a test wait for an
// amount of audio or for the first sound in it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoints/InputEndpoint.h"
#include "endpoints/PcmFormat.h"

namespace devicetest {

class CaptureLog {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CaptureLog(const platform::PcmFormat& format);

    // Any thread. Keeps at most a minute of audio; the count goes on.
    void append(const void* data, std::uint32_t bytes);
    // A QZVAudioCaptureCallback that appends to the CaptureLog given as its user data.
    static void callback(void* log, const void* data, std::uint32_t bytes);

    // Waits until at least bytes have arrived in total; false at the deadline.
    bool waitForBytes(std::size_t bytes, std::chrono::milliseconds deadline);
    // Waits until a sample louder than threshold arrived at or after byte offset from (from
    // the first byte kept); its byte offset, or -1.
    long long waitForSound(std::chrono::milliseconds deadline, double threshold = 0.05,
                           std::size_t from = 0);
    // Waits until nothing has arrived for quiet; false if deliveries go on past the deadline.
    bool waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline);

    std::size_t totalBytes() const;
    std::vector<std::uint8_t> bytes() const;
    std::vector<std::uint32_t> pieceSizes() const;
    bool deliveredOn(std::thread::id thread) const;
    // The bytes so far and when the last of them came, read together.
    struct Progress {
        std::size_t bytes;
        Clock::time_point at;
    };
    Progress progress() const;
    // Bytes per second between two progress marks.
    static double rateBetween(const Progress& from, const Progress& to);
    const platform::PcmFormat& format() const { return format_; }

  private:
    const platform::PcmFormat format_;
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint32_t> pieces_;
    std::vector<std::thread::id> threads_;
    std::size_t total_ = 0;
    Clock::time_point last_{};
};

// A capture buffer stand-in for driving input endpoints directly.
class CaptureRecorder : public platform::CaptureTarget {
  public:
    explicit CaptureRecorder(CaptureLog* log) : log_(log) {}
    void push(const std::uint8_t* data, std::uint32_t bytes) override { log_->append(data, bytes); }

  private:
    CaptureLog* log_;
};

}  // namespace devicetest
