/*
 * Creates capture objects in two steps: DirectSoundCaptureCreate probes the current default input
 * and wraps it in a device object, then CreateCaptureBuffer checks the wanted format and size
 * before a buffer is made on that same endpoint. Both set the output pointer to NULL before the
 * remaining checks, so a refused call leaves no stale pointer behind. The endpoint is held for the
 * device's whole life, so a later change of default does not move it.
 */
#include "dsound/CaptureDeviceObject.h"

#include <new>

#include "dsound/CaptureBufferObject.h"
#include "dsound/CapturePolicyHook.h"
#include "dsound/HResultOf.h"
#include "winapi/DSoundObjectCount.h"
#include "endpoints/EndpointControl.h"

namespace platform {
namespace dsound {

namespace {

// Linear PCM whose fields agree with each other; the endpoint decides whether it takes it.
bool consistentPcm(const WAVEFORMATEX& f) {
    // For 16-bit stereo at 44100 Hz, nBlockAlign must be 2 * (16 / 8) = 4 and nAvgBytesPerSec
    // 44100 * 4 = 176400.
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels != 0 && f.nSamplesPerSec != 0 &&
           f.wBitsPerSample != 0 && f.wBitsPerSample % 8 == 0 &&
           f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8) &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

}  // namespace

CaptureDeviceObject::CaptureDeviceObject(std::shared_ptr<InputEndpoint> endpoint)
    : endpoint_(std::move(endpoint)) {
    countObject(ObjectKind::Capture, +1);
}

CaptureDeviceObject::~CaptureDeviceObject() {
    countObject(ObjectKind::Capture, -1);
}

HRESULT CaptureDeviceObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IDirectSoundCapture*>(this);
    return S_OK;
}

HRESULT CaptureDeviceObject::CreateCaptureBuffer(LPCDSCBUFFERDESC description,
                                                 IDirectSoundCaptureBuffer** buffer,
                                                 LPUNKNOWN outer) {
    if (buffer == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *buffer = nullptr;
    if (outer != nullptr) {
        return DSERR_NOAGGREGATION;
    }
    if (description == nullptr || description->dwSize != sizeof(DSCBUFFERDESC) ||
        description->lpwfxFormat == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    const WAVEFORMATEX& format = *description->lpwfxFormat;
    PcmFormat pcm;
    pcm.channels = format.nChannels;
    pcm.samplesPerSec = format.nSamplesPerSec;
    pcm.bitsPerSample = format.wBitsPerSample;
    if (!consistentPcm(format) || !pcm.withinDeviceLimits()) {
        return DSERR_BADFORMAT;
    }
    // Only whole frames fit: with nBlockAlign 4, 4096 bytes pass and 4098 leave a remainder of 2.
    // The format check has to come first, since it rules out the zero nBlockAlign that would make
    // this a division by zero.
    if (description->dwBufferBytes == 0 || description->dwBufferBytes % format.nBlockAlign != 0) {
        return DSERR_INVALIDPARAM;
    }
    // Asked only once the arguments are accepted, so an invalid call never reaches a policy; with
    // none installed this is S_OK.
    const HRESULT hr = policyResult(*endpoint_, CaptureCall::CreateBuffer);
    if (FAILED(hr)) {
        return hr;
    }
    return CaptureBufferObject::create(endpoint_, pcm, description->dwBufferBytes, buffer);
}

}  // namespace dsound
}  // namespace platform

HRESULT WINAPI DirectSoundCaptureCreate(LPCGUID device, IDirectSoundCapture** capture,
                                        LPUNKNOWN outer) {
    using platform::dsound::CaptureDeviceObject;
    if (capture == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *capture = nullptr;
    if (outer != nullptr) {
        return DSERR_NOAGGREGATION;
    }
    static constexpr GUID kDefaultDevice = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    if (device != nullptr && !IsEqualGUID(*device, kDefaultDevice)) {
        return DSERR_NODRIVER;  // only the default device is known here
    }
    // No exception may leave a COM entry point. *capture is assigned only after construction
    // succeeds, so it is still NULL in the handler.
    try {
        std::shared_ptr<platform::InputEndpoint> endpoint = platform::defaultInput();
        if (endpoint == nullptr) {
            return DSERR_NODRIVER;
        }
        // Asked on the calling thread: a device that does not answer holds it, as on Windows.
        const HRESULT hr = platform::hResultOf(endpoint->probe());
        if (FAILED(hr)) {
            return hr;
        }
        *capture = new CaptureDeviceObject(std::move(endpoint));
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    return S_OK;
}
