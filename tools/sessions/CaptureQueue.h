// Carries captured bytes from the library's capture worker (inside the callback) to the
// tool's main thread: a single-producer, single-consumer ring with no lock and no allocation
// once made. Beside the bytes it keeps when each callback came, so the main thread can tell
// when a given captured byte arrived. What does not fit is dropped and counted. Watched, it
// also tells a device outage by the time between callbacks, as they come: whatever the
// consumer is doing meanwhile (a slow reader of the recording holds it up) is no outage.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DeviceOutages;

class CaptureQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // When the callback that delivered bytes up to `end` (a count of all bytes delivered)
    // ran.
    struct Arrival {
        std::uint64_t end = 0;
        Clock::time_point time;
    };

    // The ring's memory is taken from the system as it is first written: a large capacity
    // costs a short capture only what it used.
    explicit CaptureQueue(std::size_t capacityBytes);

    // Before the capture starts: a callback coming more than awayAfter after the one before
    // is an outage, reported to outages with what the device did not deliver meanwhile
    // (the time less one chunk, in whole frames of frameBytes).
    void watch(DeviceOutages* outages, std::chrono::milliseconds awayAfter, double bytesPerSec,
               std::uint32_t frameBytes, std::chrono::duration<double> chunk);

    // When the last callback came; false when none has.
    bool lastPush(Clock::time_point* at) const;

    // Any thread: the bytes past `end` (a count of all bytes delivered) are no part of what
    // is wanted: they are neither kept nor counted as dropped, only as delivered. It may come
    // down while the capture runs.
    void endAt(std::uint64_t end) { end_.store(end, std::memory_order_relaxed); }

    // Producer (the capture worker): appends bytes, or as many as fit.
    void push(const std::uint8_t* data, std::size_t bytes);

    // Consumer (the main thread): moves up to max bytes into out; returns how many.
    std::size_t pop(std::uint8_t* out, std::size_t max);

    // Consumer: the oldest arrival not yet taken; false when there is none.
    bool popArrival(Arrival* arrival);

    // Bytes delivered so far, kept or dropped; bytes dropped because the ring was full.
    std::uint64_t delivered() const { return delivered_.load(std::memory_order_acquire); }
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // The callback to hand QZVAudioCapture_init, with the queue as its user data.
    static void callback(void* queue, const void* data, std::uint32_t bytes);

  private:
    void notice(Clock::time_point now);

    const std::size_t capacity_;
    // Bytes: the producer writes ahead of head_, the consumer reads behind it.
    std::unique_ptr<std::uint8_t[]> ring_;
    std::vector<Arrival> arrivals_;  // likewise for arrivals
    // Written by the producer (release), read by the consumer (acquire).
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> arrivalHead_{0};
    // Written by the consumer (release), read by the producer (acquire).
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<std::uint64_t> arrivalTail_{0};
    // Written by the producer, read by the consumer.
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> dropped_{0};
    // Written by the consumer, read by the producer.
    std::atomic<std::uint64_t> end_{UINT64_MAX};
    // Written by the producer, read by the consumer: nanoseconds of the steady clock; 0 for
    // none yet.
    std::atomic<std::int64_t> lastPushNs_{0};
    // Set by watch() before the capture's worker starts, which hands them to it; then read
    // by the producer only.
    DeviceOutages* outages_ = nullptr;
    std::chrono::milliseconds awayAfter_{0};
    double bytesPerSec_ = 0;
    std::uint32_t frameBytes_ = 1;
    std::chrono::duration<double> chunk_{0};
};
