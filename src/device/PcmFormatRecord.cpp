/*
 * Fills a zeroed WAVEFORMATEX, deriving sizes from the fields already narrowed.
 */
#include "device/PcmFormatRecord.h"

#include <cstring>

namespace qzv {

WAVEFORMATEX buildPcmFormat(std::int32_t channels, std::int32_t samplesPerSec,
                            std::int32_t bitsPerSample) {
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(samplesPerSec);
    format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
    // Whole bytes per sample: 2 channels at 16 bits give 2 * 2 = 4, and at 44100 samples a second
    // 176400 bytes.
    format.nBlockAlign = static_cast<WORD>(format.nChannels * (format.wBitsPerSample / 8));
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

}  // namespace qzv
