// The waveOut functions: handle checks and format checks here, the work in WaveOutDevice, the
// handles in WaveOutHandles.
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "endpoints/EndpointControl.h"
#include "waveout/CallObserverHook.h"
#include "waveout/MmResultOf.h"
#include "waveout/WaveOutDevice.h"
#include "waveout/WaveOutHandles.h"

namespace {

using platform::WaveOutDevice;
using platform::WaveOutHandles;

// Both products are checked so that later code can trust the derived fields: 44100 Hz, 2 channels
// and 16 bits need nBlockAlign 4 and nAvgBytesPerSec 176400. The rate is widened to 64 bits first,
// so a huge rate cannot wrap round and match by accident.
bool consistentPcm(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample != 0 && f.wBitsPerSample % 8 == 0 &&
           f.nChannels != 0 && f.nSamplesPerSec != 0 &&
           f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8) &&
           f.nAvgBytesPerSec == static_cast<std::uint64_t>(f.nSamplesPerSec) * f.nBlockAlign;
}

// The platform's functions are C: nothing thrown inside (no memory, no thread, an endpoint's
// failure) may leave them, least of all into a caller's destructor.
template <typename Body>
MMRESULT noThrow(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    } catch (...) {
        // Also where the std::system_error from start() ends up when no thread can be had.
        return MMSYSERR_ERROR;
    }
}

// Runs call on the handle's device and traces it.
template <typename Call>
MMRESULT onDevice(const char* name, HWAVEOUT hwo, const WAVEHDR* header, DWORD value,
                  Call call) noexcept {
    // The InUse lives until this lambda returns, so the device cannot be freed during the call or
    // its trace. A handle that does not resolve has no device to trace through and goes
    // unreported.
    return noThrow([&] {
        WaveOutHandles::InUse device = WaveOutHandles::find(hwo);
        if (!device) {
            return MMSYSERR_INVALHANDLE;
        }
        MMRESULT result = call(*device);
        device->trace(name, header, result, value);
        return result;
    });
}

// Checks a header call's arguments, then runs it on the device.
template <typename Call>
MMRESULT onHeader(const char* name, HWAVEOUT hwo, LPWAVEHDR header, UINT size, Call call) noexcept {
    // The check runs inside onDevice, so a bad handle is answered before a bad header, and a
    // refused header is still traced.
    return onDevice(name, hwo, header, 0, [&](WaveOutDevice& device) {
        if (header == nullptr || size < sizeof(WAVEHDR)) {
            return MMSYSERR_INVALPARAM;
        }
        return call(device, header);
    });
}

// Refuses on arguments alone before the endpoint is touched. The caller's handle variable is
// written only on success, and after WOM_OPEN: a callback must take the handle from its own
// parameter.
MMRESULT openDevice(LPHWAVEOUT phwo, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD fdwOpen,
                    const std::shared_ptr<platform::OutputEndpoint>& endpoint) {
    if (phwo == nullptr || format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // Compared as a whole value, so one extra bit, such as WAVE_FORMAT_QUERY, refuses the open.
    if (fdwOpen != CALLBACK_FUNCTION && fdwOpen != CALLBACK_NULL) {
        return MMSYSERR_INVALFLAG;
    }
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        return MMSYSERR_BADDEVICEID;
    }
    platform::PcmFormat pcm;
    pcm.channels = format->nChannels;
    pcm.samplesPerSec = format->nSamplesPerSec;
    pcm.bitsPerSample = format->wBitsPerSample;
    if (!consistentPcm(*format) || !pcm.withinDeviceLimits()) {
        return WAVERR_BADFORMAT;
    }
    if (!endpoint) {
        return MMSYSERR_NODRIVER;
    }
    // Opened on the calling thread: a device that does not answer holds it, as on Windows.
    std::unique_ptr<platform::OutputStream> stream;
    const MMRESULT opened = platform::mmResultOf(endpoint->open(pcm, &stream));
    if (opened != MMSYSERR_NOERROR) {
        return opened;
    }
    // WaveOutDevice uses its stream without a null check, so success without a stream stops here.
    if (!stream) {
        return MMSYSERR_ERROR;
    }

    LPWAVECALLBACK function =
        fdwOpen == CALLBACK_FUNCTION ? reinterpret_cast<LPWAVECALLBACK>(callback) : nullptr;
    // The device needs its handle for callbacks, hence the factory that receives it. A full table
    // never calls the factory; the stream is then still owned here and closes on return.
    HWAVEOUT handle = WaveOutHandles::add([&](HWAVEOUT h) {
        return std::make_unique<WaveOutDevice>(h, endpoint, std::move(stream), function, instance);
    });
    if (handle == nullptr) {
        return MMSYSERR_NOMEM;  // every slot of the table holds an open device
    }
    // Started after add() has let go of the table's lock, because start() waits for the caller's
    // WOM_OPEN callback, which may itself open another device. If it throws, the temporary InUse
    // is gone before the handler runs; remove() would otherwise wait for it forever.
    try {
        (*WaveOutHandles::find(handle)).start();
    } catch (...) {
        WaveOutHandles::remove(handle);
        throw;
    }
    *phwo = handle;
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT WINAPI waveOutOpen(LPHWAVEOUT phwo, UINT deviceId, LPCWAVEFORMATEX format,
                            DWORD_PTR callback, DWORD_PTR instance, DWORD fdwOpen) {
    return noThrow([&] {
        std::shared_ptr<platform::OutputEndpoint> endpoint = platform::defaultOutput();
        // The inner guard turns a throwing open into a result code, so failed opens are reported
        // too. The outer one covers finding the endpoint and the report itself.
        MMRESULT result = noThrow([&] {
            return openDevice(phwo, deviceId, format, callback, instance, fdwOpen, endpoint);
        });
        if (endpoint && platform::waveout::callReporter.load(std::memory_order_acquire)) {
            platform::waveout::Call call;
            call.name = "waveOutOpen";
            call.result = result;
            // Refused calls are reported as well, so format may still be null here.
            if (format != nullptr) {
                call.format.channels = format->nChannels;
                call.format.samplesPerSec = format->nSamplesPerSec;
                call.format.bitsPerSample = format->wBitsPerSample;
            }
            platform::waveout::reportCall(endpoint.get(), call);
        }
        return result;
    });
}

MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR header, UINT size) {
    return onHeader("waveOutPrepareHeader", hwo, header, size,
                    [](WaveOutDevice& d, LPWAVEHDR h) { return d.prepare(h); });
}

MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR header, UINT size) {
    return onHeader("waveOutUnprepareHeader", hwo, header, size,
                    [](WaveOutDevice& d, LPWAVEHDR h) { return d.unprepare(h); });
}

MMRESULT WINAPI waveOutWrite(HWAVEOUT hwo, LPWAVEHDR header, UINT size) {
    return onHeader("waveOutWrite", hwo, header, size,
                    [](WaveOutDevice& d, LPWAVEHDR h) { return d.write(h); });
}

MMRESULT WINAPI waveOutReset(HWAVEOUT hwo) {
    // The handle stays in use for the whole wait, so a close on another thread cannot free the
    // device meanwhile.
    return onDevice("waveOutReset", hwo, nullptr, 0, [](WaveOutDevice& d) { return d.reset(); });
}

MMRESULT WINAPI waveOutSetVolume(HWAVEOUT hwo, DWORD volume) {
    return onDevice("waveOutSetVolume", hwo, nullptr, volume,
                    [volume](WaveOutDevice& d) { return d.setVolume(volume); });
}

MMRESULT WINAPI waveOutClose(HWAVEOUT hwo) {
    const MMRESULT result =
        onDevice("waveOutClose", hwo, nullptr, 0, [](WaveOutDevice& d) { return d.close(); });
    // onDevice has dropped its InUse by now, which remove() needs to finish. A refused close, for
    // example WAVERR_STILLPLAYING, keeps the handle valid, so the caller can reset and close
    // again.
    if (result == MMSYSERR_NOERROR) {
        WaveOutHandles::remove(hwo);  // frees the device once no other call holds it
    }
    return result;
}
