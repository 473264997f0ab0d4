// How fast the capture road hands bytes on: one chunk captured by the virtual input, its
// notification, the worker's wake, drain and callback, waited for chunk by chunk, against a plain
// memcpy of the same chunks; how many times real time that is at 44.1 kHz 16-bit stereo; and the
// heap a running capture handle holds.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "qzvaudio.h"
#include "testing/ReaderBarrier.h"
#include "virtual/VirtualInput.h"

namespace {

constexpr std::uint32_t kChunk = 1600;  // 44.1 kHz 16-bit stereo: chunks of 1600 bytes
constexpr int kChunks = 20000;

std::atomic<std::uint64_t> gDelivered{0};
std::atomic<std::uint32_t> gTouched{0};  // keeps the reads of the bytes

void countBytes(void*, const void* data, std::uint32_t bytes) {
    gTouched.fetch_add(static_cast<const std::uint8_t*>(data)[bytes - 1],
                       std::memory_order_relaxed);
    gDelivered.fetch_add(bytes, std::memory_order_release);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double memcpyBytesPerSecond() {
    std::vector<std::uint8_t> from(kChunk, 1);
    std::vector<std::uint8_t> to(kChunk);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChunks; ++i) {
        std::memcpy(to.data(), from.data(), kChunk);
        gTouched.fetch_add(to[i % kChunk], std::memory_order_relaxed);
    }
    return static_cast<double>(kChunks) * kChunk / secondsSince(start);
}

double captureBytesPerSecond(platform::VirtualInput& input) {
    QZVAudioCapture* capture = QZVAudioCapture_create();
    QZVAudioCapture_init(capture, 2, 44100, 16, countBytes, nullptr);
    platform::awaitReaderIdle(input);
    std::uint64_t expected = gDelivered.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChunks; ++i) {
        input.capture(kChunk);
        expected += kChunk;
        while (gDelivered.load(std::memory_order_acquire) < expected) {
            std::this_thread::yield();
        }
    }
    const double rate = static_cast<double>(kChunks) * kChunk / secondsSince(start);
    input.capture(kChunk);  // wakes the worker for the deinit that follows
    QZVAudioCapture_deinit(capture);
    QZVAudioCapture_destroy(capture);
    return rate;
}

std::size_t heapOfRunningHandle() {
    const std::size_t before = mallinfo2().uordblks;
    QZVAudioCapture* capture = QZVAudioCapture_create();
    QZVAudioCapture_init(capture, 2, 44100, 16, countBytes, nullptr);
    const std::size_t held = mallinfo2().uordblks - before;
    QZVAudioCapture_destroy(capture);
    return held;
}

}  // namespace

int main() {
    auto input = platform::VirtualInput::install();
    const double copy = memcpyBytesPerSecond();
    const double road = captureBytesPerSecond(*input);
    const double realTime = 44100.0 * 4.0;
    std::printf("capture road / memcpy throughput, chunk by chunk: %.4f (road %.1f MB/s)\n",
                road / copy, road / 1e6);
    std::printf("capture road / real time at 44.1 kHz 16-bit stereo: %.0fx\n", road / realTime);
    std::printf("heap held by a running capture handle (stand-in included): %zu bytes\n",
                heapOfRunningHandle());
    input->uninstall();
    return 0;
}
