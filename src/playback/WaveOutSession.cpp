#include "playback/WaveOutSession.h"

#include <cstring>
#include <new>

#include "device/PcmFormatRecord.h"

static_assert(std::atomic<std::int32_t>::is_always_lock_free, "doneIndex is lock-free");

namespace {

// waveOutClose answering STILLPLAYING this many times in a row after a reset: the blocks are
// slow to come back; the close is then retried at a gentler pace, with a reset between.
constexpr int kQuickCloseRetries = 64;
constexpr DWORD kSlowCloseRetryMs = 10;

}  // namespace

WaveOutSession::WaveOutSession()
    : waveOut(NULL), block(NULL), format(), writeIndex(0), doneIndex(0), references_(1) {}

WaveOutSession::~WaveOutSession() {
    delete block;
    block = NULL;
}

WaveOutSession* WaveOutSession::create() {
    return new (std::nothrow) WaveOutSession();
}

void WaveOutSession::addRef() {
    references_.fetch_add(1, std::memory_order_relaxed);
}

void WaveOutSession::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

MMRESULT WaveOutSession::open(const WAVEFORMATEX& requested) {
    format = requested;
    const DWORD_PTR callback = reinterpret_cast<DWORD_PTR>(&WaveOutSession::onWaveOutMessage);
    const DWORD_PTR instance = reinterpret_cast<DWORD_PTR>(this);
    MMRESULT result =
        waveOutOpen(&waveOut, WAVE_MAPPER, &format, callback, instance, CALLBACK_FUNCTION);
    if (result == WAVERR_BADFORMAT) {
        // Whatever depth was asked for, 16-bit is tried once; the bytes are not converted.
        format = qzv::buildPcmFormat(format.nChannels,
                                     static_cast<std::int32_t>(format.nSamplesPerSec), 16);
        result = waveOutOpen(&waveOut, WAVE_MAPPER, &format, callback, instance, CALLBACK_FUNCTION);
    }
    if (result != MMSYSERR_NOERROR) {
        waveOut = NULL;  // a failed open stores no handle
    } else {
        callbackModule_.take();
    }
    return result;
}

bool WaveOutSession::allocateBlock() {
    if (block == NULL) {
        block = new (std::nothrow) SlotBlock();
        if (block == NULL) {
            return false;
        }
        for (std::int32_t i = 0; i < kSlots; ++i) {
            block->headers[i].lpData = block->data[i];
        }
    }
    return true;
}

void WaveOutSession::shutDown(bool closeDevice) {
    if (waveOut != NULL) {
        waveOutSetVolume(waveOut, 0xFFFFFFFFu);
        waveOutReset(waveOut);
    }
    if (block != NULL) {
        for (std::int32_t i = 0; i < kSlots; ++i) {
            WAVEHDR* header = &block->headers[i];
            if ((header->dwFlags & WHDR_PREPARED) != 0) {
                waveOutUnprepareHeader(waveOut, header, sizeof(WAVEHDR));
            }
        }
        delete block;
        block = NULL;
    }
    if (closeDevice) {
        this->closeDevice();
    }
}

void WaveOutSession::closeDevice() {
    if (waveOut == NULL) {
        return;
    }
    // Retried until the device lets go of its blocks: on a device call's thread, so only that
    // thread waits for it.
    MMRESULT result;
    int tries = 0;
    while ((result = waveOutClose(waveOut)) == WAVERR_STILLPLAYING) {
        if (++tries < kQuickCloseRetries) {
            Sleep(0);
        } else {
            Sleep(kSlowCloseRetryMs);
            waveOutReset(waveOut);
        }
    }
    if (result != MMSYSERR_NOERROR) {
        // The device may still call back into this session: it is kept for good, and so is
        // the module its callback is in.
        addRef();
        waveOut = NULL;
        return;
    }
    waveOut = NULL;
    callbackModule_.release();  // no callback comes once the device is closed
}

void CALLBACK WaveOutSession::onWaveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                               DWORD_PTR parameter1, DWORD_PTR parameter2) {
    (void)device;
    (void)parameter1;
    (void)parameter2;
    if (message != WOM_DONE || instance == 0) {
        return;
    }
    WaveOutSession* self = reinterpret_cast<WaveOutSession*>(instance);
    // Only this thread writes doneIndex while blocks are queued.
    const std::int32_t done = self->doneIndex.load(std::memory_order_relaxed);
    self->doneIndex.store((done + 1) & (kSlots - 1), std::memory_order_release);
}
