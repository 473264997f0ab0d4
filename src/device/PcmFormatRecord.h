// The linear PCM record both devices hand the platform, built from the caller's triple.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

namespace qzv {

// Channels and bits are kept to their low 16 bits; the block align and byte rate follow from
// them (a depth below 8 bits gives a block align of 0). cbSize is 0.
WAVEFORMATEX buildPcmFormat(std::int32_t channels, std::int32_t samplesPerSec,
                            std::int32_t bitsPerSample);

}  // namespace qzv
