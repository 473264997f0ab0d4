// The PCM format as endpoints see it: already checked for consistency by the stand-in.
#pragma once

#include <cstdint>

namespace platform {

struct PcmFormat {
    // Beyond these no sound device goes: a request past them is a caller's wrapped negative or
    // a corrupt header, and is refused as a bad format wherever a device would refuse it.
    static constexpr std::uint32_t kMaxChannels = 256;
    static constexpr std::uint32_t kMaxSamplesPerSec = 768000;

    std::uint32_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t bitsPerSample = 0;

    std::uint32_t blockAlign() const { return channels * (bitsPerSample / 8); }
    std::uint32_t bytesPerSec() const { return samplesPerSec * blockAlign(); }
    // 1 to kMaxChannels channels, 1 to kMaxSamplesPerSec frames a second, 8, 16, 24 or 32 bits.
    bool withinDeviceLimits() const {
        return channels >= 1 && channels <= kMaxChannels && samplesPerSec >= 1 &&
               samplesPerSec <= kMaxSamplesPerSec &&
               (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 ||
                bitsPerSample == 32);
    }
    bool operator==(const PcmFormat& o) const {
        return channels == o.channels && samplesPerSec == o.samplesPerSec &&
               bitsPerSample == o.bitsPerSample;
    }
    bool operator!=(const PcmFormat& o) const { return !(*this == o); }
};

}  // namespace platform
