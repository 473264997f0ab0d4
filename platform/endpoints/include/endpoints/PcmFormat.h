// The PCM format as endpoints see it: already checked for consistency by the stand-in.
#pragma once

#include <cstdint>

namespace platform {

struct PcmFormat {
    std::uint32_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t bitsPerSample = 0;

    std::uint32_t blockAlign() const { return channels * (bitsPerSample / 8); }
    std::uint32_t bytesPerSec() const { return samplesPerSec * blockAlign(); }
    bool operator==(const PcmFormat& o) const {
        return channels == o.channels && samplesPerSec == o.samplesPerSec &&
               bitsPerSample == o.bitsPerSample;
    }
    bool operator!=(const PcmFormat& o) const { return !(*this == o); }
};

}  // namespace platform
