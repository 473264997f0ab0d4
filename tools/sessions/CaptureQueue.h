// Carries captured bytes from the library's capture worker (inside the callback) to the
// tool's main thread: a single-producer, single-consumer ring with no lock and no allocation
// once made. Beside the bytes it keeps when each callback came, so the main thread can tell
// when a given captured byte arrived. What does not fit is dropped and counted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class CaptureQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // When the callback that delivered bytes up to `end` (a count of all bytes delivered)
    // ran.
    struct Arrival {
        std::uint64_t end = 0;
        Clock::time_point time;
    };

    explicit CaptureQueue(std::size_t capacityBytes);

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
    std::vector<std::uint8_t> ring_;  // bytes: producer writes ahead of head_, consumer reads
    std::vector<Arrival> arrivals_;   // likewise for arrivals
    // Written by the producer (release), read by the consumer (acquire).
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> arrivalHead_{0};
    // Written by the consumer (release), read by the producer (acquire).
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<std::uint64_t> arrivalTail_{0};
    // Written by the producer, read by the consumer.
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> dropped_{0};
};
