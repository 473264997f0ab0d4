// A consistent linear PCM record, as a platform test hands it to waveOut or DirectSound.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstring>

namespace qzvtest {

inline WAVEFORMATEX pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f;
    std::memset(&f, 0, sizeof f);
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * (bits / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

}  // namespace qzvtest
