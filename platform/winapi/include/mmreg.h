// The PCM format record shared by waveOut and DirectSound capture.
#pragma once

#ifndef QZV_WINAPI_WINDOWS_INCLUDED
#error "include <windows.h> first, as the platform's own headers require"
#endif

#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
// Without the packing, DWORD alignment would pad the trailing WORD and make this 20 bytes.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    // For PCM, nSamplesPerSec times nBlockAlign: 16-bit stereo at 44100 Hz gives 44100 * 4 =
    // 176400.
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 packed bytes");
