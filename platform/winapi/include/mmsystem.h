// The waveOut subset of the multimedia library stand-in: types, constants and the output
// functions the playback device uses. Values and widths follow the platform.
#pragma once

#ifndef QZV_WINAPI_WINDOWS_INCLUDED
#error "include <windows.h> first, as the platform's own headers require"
#endif
#include <mmreg.h>

typedef UINT MMRESULT;

struct HWAVEOUT__;
typedef HWAVEOUT__* HWAVEOUT;
typedef HWAVEOUT* LPHWAVEOUT;

// Device identifiers and open flags.
#define WAVE_MAPPER (static_cast<UINT>(-1))
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_FUNCTION 0x00030000u

// WAVEHDR::dwFlags.
#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

// Messages to the callback.
#define WOM_OPEN 0x3BBu
#define WOM_CLOSE 0x3BCu
#define WOM_DONE 0x3BDu

// Results.
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_ALLOCATED 4u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define WAVERR_BASE 32u
#define WAVERR_BADFORMAT 32u
#define WAVERR_STILLPLAYING 33u
#define WAVERR_UNPREPARED 34u

struct WAVEHDR {
    LPSTR lpData;            // the block's bytes
    DWORD dwBufferLength;    // bytes at lpData
    DWORD dwBytesRecorded;   // input only
    DWORD_PTR dwUser;        // the caller's
    DWORD dwFlags;           // WHDR_*
    DWORD dwLoops;           // loop count (not supported by the stand-in)
    struct WAVEHDR* lpNext;  // the platform's, while queued
    DWORD_PTR reserved;      // the platform's
};
typedef WAVEHDR* LPWAVEHDR;

static_assert(sizeof(MMRESULT) == 4, "MMRESULT is 32-bit unsigned");
static_assert(sizeof(HWAVEOUT) == sizeof(void*), "HWAVEOUT is a handle");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(WAVEHDR) == 32, "WAVEHDR is 32 bytes on a 32-bit build");
#endif

// The callback given to waveOutOpen with CALLBACK_FUNCTION. Runs on the stand-in's
// completion thread (for a sound server's stream: on the thread that took the block, and on
// the process's one hand-back thread): WOM_OPEN first, one WOM_DONE per finished block in
// queue order (parameter 1 is the header), WOM_CLOSE last. It must call no waveOut function.
typedef void(CALLBACK* LPWAVECALLBACK)(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                       DWORD_PTR parameter1, DWORD_PTR parameter2);

// Opens deviceId (WAVE_MAPPER or 0: the default output) for a consistent PCM format and
// stores the handle only on success. fdwOpen is CALLBACK_FUNCTION (callback is an
// LPWAVECALLBACK) or CALLBACK_NULL.
MMRESULT WINAPI waveOutOpen(LPHWAVEOUT phwo, UINT deviceId, LPCWAVEFORMATEX format,
                            DWORD_PTR callback, DWORD_PTR instance, DWORD fdwOpen);
MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR header, UINT size);
MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR header, UINT size);
MMRESULT WINAPI waveOutWrite(HWAVEOUT hwo, LPWAVEHDR header, UINT size);
// Stops output and hands every queued block back (each gets its WOM_DONE) before returning.
MMRESULT WINAPI waveOutReset(HWAVEOUT hwo);
// Low word left, high word right.
MMRESULT WINAPI waveOutSetVolume(HWAVEOUT hwo, DWORD volume);
// WAVERR_STILLPLAYING while blocks are queued. No callback runs once it has returned.
MMRESULT WINAPI waveOutClose(HWAVEOUT hwo);
