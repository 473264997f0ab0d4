// What an ALSA endpoint's streams tell tests, tools and benchmarks: the geometry ALSA chose,
// the volume waveOut last asked for, and how often the stream recovered or gave up. Written
// by the stream's threads, read by anyone.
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
};

}  // namespace platform
