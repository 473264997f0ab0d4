// The Win32 records and constants the library relies on, as the platform documents them. The
// same file is compiled against our stand-in (Linux) and against the toolchain's own Windows
// headers (MinGW-w64), for 32 and 64 bits, so the two cannot drift apart: a size, an offset or
// a value that differs stops the build. The interface identifier is an object on Windows, not a
// constant expression, so the program compares it when it runs.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kPointer = sizeof(void*);
static_assert(kPointer == 4 || kPointer == 8, "a 32- or 64-bit target");

// Widths of the scalar types.
static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4 && sizeof(UINT) == 4,
              "BYTE, WORD, DWORD, UINT");
static_assert(sizeof(LONG) == 4 && sizeof(HRESULT) == 4 && sizeof(MMRESULT) == 4,
              "LONG, HRESULT, MMRESULT");
static_assert(sizeof(DWORD_PTR) == kPointer && sizeof(HANDLE) == kPointer &&
                  sizeof(HWAVEOUT) == kPointer && sizeof(LPVOID) == kPointer,
              "pointer-sized types");
static_assert(sizeof(GUID) == 16, "GUID");

// WAVEFORMATEX: packed, 18 bytes on every target.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX size");
static_assert(offsetof(WAVEFORMATEX, wFormatTag) == 0 && offsetof(WAVEFORMATEX, nChannels) == 2 &&
                  offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 &&
                  offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8 &&
                  offsetof(WAVEFORMATEX, nBlockAlign) == 12 &&
                  offsetof(WAVEFORMATEX, wBitsPerSample) == 14 &&
                  offsetof(WAVEFORMATEX, cbSize) == 16,
              "WAVEFORMATEX offsets");

// WAVEHDR: 32 bytes on 32-bit targets, 48 on 64-bit ones.
static_assert(sizeof(WAVEHDR) == (kPointer == 4 ? 32 : 48), "WAVEHDR size");
static_assert(offsetof(WAVEHDR, lpData) == 0 && offsetof(WAVEHDR, dwBufferLength) == kPointer &&
                  offsetof(WAVEHDR, dwBytesRecorded) == kPointer + 4 &&
                  offsetof(WAVEHDR, dwUser) == kPointer + 8 &&
                  offsetof(WAVEHDR, dwFlags) == 2 * kPointer + 8 &&
                  offsetof(WAVEHDR, dwLoops) == 2 * kPointer + 12 &&
                  offsetof(WAVEHDR, lpNext) == (kPointer == 4 ? 24 : 32) &&
                  offsetof(WAVEHDR, reserved) == (kPointer == 4 ? 28 : 40),
              "WAVEHDR offsets");

// DSCBUFFERDESC with its effect fields: 28 bytes on 32-bit targets, 40 on 64-bit ones.
static_assert(sizeof(DSCBUFFERDESC) == (kPointer == 4 ? 28 : 40), "DSCBUFFERDESC size");
static_assert(offsetof(DSCBUFFERDESC, dwSize) == 0 && offsetof(DSCBUFFERDESC, dwFlags) == 4 &&
                  offsetof(DSCBUFFERDESC, dwBufferBytes) == 8 &&
                  offsetof(DSCBUFFERDESC, dwReserved) == 12 &&
                  offsetof(DSCBUFFERDESC, lpwfxFormat) == 16 &&
                  offsetof(DSCBUFFERDESC, dwFXCount) == 16 + kPointer &&
                  offsetof(DSCBUFFERDESC, lpDSCFXDesc) == (kPointer == 4 ? 24 : 32),
              "DSCBUFFERDESC offsets");

static_assert(sizeof(DSBPOSITIONNOTIFY) == 2 * kPointer, "DSBPOSITIONNOTIFY size");
static_assert(offsetof(DSBPOSITIONNOTIFY, dwOffset) == 0 &&
                  offsetof(DSBPOSITIONNOTIFY, hEventNotify) == kPointer,
              "DSBPOSITIONNOTIFY offsets");

// waveOut.
static_assert(WAVE_FORMAT_PCM == 1, "WAVE_FORMAT_PCM");
static_assert(WAVE_MAPPER == static_cast<UINT>(-1), "WAVE_MAPPER");
static_assert(CALLBACK_FUNCTION == 0x00030000, "CALLBACK_FUNCTION");
static_assert(WHDR_DONE == 1 && WHDR_PREPARED == 2, "WHDR_DONE, WHDR_PREPARED");
static_assert(WOM_OPEN == 0x3BB && WOM_CLOSE == 0x3BC && WOM_DONE == 0x3BD, "WOM_*");
static_assert(MMSYSERR_NOERROR == 0, "MMSYSERR_NOERROR");
static_assert(WAVERR_BADFORMAT == 32 && WAVERR_STILLPLAYING == 33, "WAVERR_*");

// DirectSound capture and HRESULTs.
static_assert(DSCBSTART_LOOPING == 1, "DSCBSTART_LOOPING");
static_assert(FAILED(static_cast<HRESULT>(0x88780064u)) && !FAILED(static_cast<HRESULT>(1)) &&
                  !FAILED(static_cast<HRESULT>(0)),
              "FAILED: negative results only");

// Kernel waits.
static_assert(INFINITE == 0xFFFFFFFFu, "INFINITE");
static_assert(WAIT_OBJECT_0 == 0 && WAIT_TIMEOUT == 258 && WAIT_FAILED == 0xFFFFFFFFu, "WAIT_*");
static_assert(FALSE == 0 && TRUE == 1, "BOOL values");
// The worker's wake mask: every kind of input, without QS_SENDMESSAGE.
static_assert((QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT |
               QS_HOTKEY) == 0xBF,
              "QS_* bits");

}  // namespace

int main() {
    // {b0210783-89cd-11d0-af08-00a0c925cd16}
    const GUID notify = {
        0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};
    if (std::memcmp(&IID_IDirectSoundNotify, &notify, sizeof notify) != 0) {
        std::fprintf(stderr, "IID_IDirectSoundNotify differs from the platform's value\n");
        return 1;
    }
    std::printf("Win32 layout and constants agree (%u-bit)\n", static_cast<unsigned>(8 * kPointer));
    return 0;
}
