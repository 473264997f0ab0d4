// What the tool saw of a device that went away while a command ran: when it went, when it came
// back, and how much audio went with it. Fed by whoever sees the device (an output stream's
// completion thread, the record loop), read by the main thread for the status line and the
// summary. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

class DeviceOutages {
  public:
    using Clock = std::chrono::steady_clock;

    // name as the tool shows it: "output device", "input device".
    explicit DeviceOutages(std::string name) : name_(std::move(name)) {}

    // The device is gone from at on (nothing if it is gone already).
    void wentAway(Clock::time_point at);
    // It is back at at; the outage ends (nothing if it was not gone).
    void cameBack(Clock::time_point at);
    // bytes of audio were lost: played into nothing, or never captured.
    void lost(std::uint64_t bytes) { lostBytes_.fetch_add(bytes); }

    bool away() const { return away_.load(); }
    std::uint32_t count() const { return count_.load(); }
    std::uint64_t lostBytes() const { return lostBytes_.load(); }

    // For the status line: "output device lost" while it is gone, "back after 4.1 s" for a
    // few seconds once it is back, otherwise empty.
    std::string status(Clock::time_point now) const;
    // For the summary: ", output device lost twice, back after 4.1 s, 3.2 s of audio lost"
    // (", still lost" when it did not come back), or empty when it never went.
    std::string summary(double bytesPerSecond) const;

  private:
    static std::int64_t ms(Clock::time_point t);

    const std::string name_;
    std::atomic<bool> away_{false};
    std::atomic<std::uint32_t> count_{0};
    std::atomic<std::int64_t> awaySinceMs_{0};  // while away
    std::atomic<std::int64_t> backAtMs_{0};     // once back
    std::atomic<std::int64_t> lastOutageMs_{0};
    std::atomic<std::uint64_t> lostBytes_{0};
};
