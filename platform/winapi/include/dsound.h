// DirectSound capture, the subset the library uses: the capture device object, its looping
// capture buffer with cursors and locking, and notification positions on that buffer.
#pragma once

#ifndef QZV_WINAPI_WINDOWS_INCLUDED
#error "include <windows.h> first, as the platform's own headers require"
#endif
#include <mmreg.h>
#include <unknwn.h>

#define DSERR_ALLOCATED (static_cast<HRESULT>(0x8878000Au))
#define DSERR_GENERIC E_FAIL
#define DSERR_INVALIDCALL (static_cast<HRESULT>(0x88780032u))
#define DSERR_BADFORMAT (static_cast<HRESULT>(0x88780064u))
#define DSERR_NODRIVER (static_cast<HRESULT>(0x88780078u))
#define DSERR_INVALIDPARAM (static_cast<HRESULT>(0x80070057u))
#define DSERR_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY

// IDirectSoundCaptureBuffer::Start: capture round the buffer until Stop.
#define DSCBSTART_LOOPING 0x00000001u
// IDirectSoundCaptureBuffer::Lock: lock the whole buffer, ignoring the byte count.
#define DSCBLOCK_ENTIREBUFFER 0x00000001u
// IDirectSoundCaptureBuffer::GetStatus bits.
#define DSCBSTATUS_CAPTURING 0x00000001u
#define DSCBSTATUS_LOOPING 0x00000002u
// A notification offset that fires when capture stops.
#define DSBPN_OFFSETSTOP 0xFFFFFFFFu

// {b0210783-89cd-11d0-af08-00a0c925cd16}
inline constexpr GUID IID_IDirectSoundNotify = {
    0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};

struct DSCEFFECTDESC;

struct DSCBUFFERDESC {
    DWORD dwSize;  // sizeof(DSCBUFFERDESC)
    DWORD dwFlags;
    DWORD dwBufferBytes;  // a positive multiple of the format's block align
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;  // linear PCM
    DWORD dwFXCount;
    DSCEFFECTDESC* lpDSCFXDesc;
};
typedef const DSCBUFFERDESC* LPCDSCBUFFERDESC;
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DSCBUFFERDESC) == 28, "DSCBUFFERDESC is 28 bytes on a 32-bit build");
#endif

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;  // a byte offset inside the buffer, or DSBPN_OFFSETSTOP
    HANDLE hEventNotify;
};
typedef const DSBPOSITIONNOTIFY* LPCDSBPOSITIONNOTIFY;

// The looping capture buffer. Its read position is the end of the data that may be read.
class IDirectSoundCaptureBuffer : public IUnknown {
  public:
    // Either pointer may be NULL.
    virtual HRESULT GetCurrentPosition(LPDWORD capturePosition, LPDWORD readPosition) = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    // Locks bytes from offset. A region that runs past the end comes in two pieces, the end of
    // the buffer first; *secondPiece is NULL when there is only one.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* firstPiece, LPDWORD firstLength,
                         LPVOID* secondPiece, LPDWORD secondLength, DWORD flags) = 0;
    virtual HRESULT Start(DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    // Hands back exactly what Lock gave.
    virtual HRESULT Unlock(LPVOID firstPiece, DWORD firstLength, LPVOID secondPiece,
                           DWORD secondLength) = 0;

  protected:
    ~IDirectSoundCaptureBuffer() = default;
};
typedef IDirectSoundCaptureBuffer* LPDIRECTSOUNDCAPTUREBUFFER;

// Obtained from a capture buffer with QueryInterface(IID_IDirectSoundNotify).
class IDirectSoundNotify : public IUnknown {
  public:
    // Replaces the buffer's notification positions; only while it is not capturing. Each
    // event is signalled once capture has passed its offset.
    virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;

  protected:
    ~IDirectSoundNotify() = default;
};
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;

class IDirectSoundCapture : public IUnknown {
  public:
    virtual HRESULT CreateCaptureBuffer(LPCDSCBUFFERDESC description,
                                        IDirectSoundCaptureBuffer** buffer, LPUNKNOWN outer) = 0;

  protected:
    ~IDirectSoundCapture() = default;
};
typedef IDirectSoundCapture* LPDIRECTSOUNDCAPTURE;

// Opens a capture device: device NULL or all-zero GUID means the default one. With no capture
// device it fails (DSERR_NODRIVER) and leaves *capture NULL.
HRESULT WINAPI DirectSoundCaptureCreate(LPCGUID device, IDirectSoundCapture** capture,
                                        LPUNKNOWN outer);
