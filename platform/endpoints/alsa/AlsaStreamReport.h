// What an ALSA endpoint's streams tell tests, tools and benchmarks: the geometry ALSA chose,
// the volume waveOut last asked for, how often a stream recovered from an xrun or lost its
// device. Written by the stream's threads, read by anyone.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

struct AlsaStreamReport {
    std::atomic<std::uint32_t> rate{0};              // opening thread
    std::atomic<std::uint32_t> periodFrames{0};      // opening thread
    std::atomic<std::uint32_t> bufferFrames{0};      // opening thread
    std::atomic<std::uint32_t> volume{0xFFFFFFFFu};  // waveOutSetVolume's thread
    std::atomic<std::uint32_t> xruns{0};   // stream thread: underruns or overruns recovered
    std::atomic<std::uint32_t> losses{0};  // stream thread: streams that lost their device

    // The geometry of a stream just opened; the opening thread.
    void opened(std::uint32_t samplesPerSec, std::uint64_t periods, std::uint64_t buffer) {
        rate.store(samplesPerSec);
        periodFrames.store(static_cast<std::uint32_t>(periods));
        bufferFrames.store(static_cast<std::uint32_t>(buffer));
    }
};

}  // namespace platform
