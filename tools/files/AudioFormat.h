// A PCM format as the tool carries it: interleaved, in the library's layout (little-endian;
// 8-bit unsigned, wider signed). The tool's own type, so only devices/ sees the platform's.
#pragma once

#include <cstdint>

struct AudioFormat {
    std::uint32_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t bitsPerSample = 0;

    std::uint32_t blockAlign() const { return channels * (bitsPerSample / 8); }
    std::uint32_t bytesPerSec() const { return samplesPerSec * blockAlign(); }
    bool operator==(const AudioFormat& o) const {
        return channels == o.channels && samplesPerSec == o.samplesPerSec &&
               bitsPerSample == o.bitsPerSample;
    }
    bool operator!=(const AudioFormat& o) const { return !(*this == o); }
};
