#include "playback/OpenedWaveOut.h"

#include <new>

#include "device/PcmFormatRecord.h"

static_assert(std::atomic<std::int32_t>::is_always_lock_free, "the finished count is lock-free");
static_assert(std::atomic<DWORD>::is_always_lock_free, "the tick is lock-free");

std::atomic<DWORD> OpenedWaveOut::anyFinishedTick{0};

namespace {

// waveOutClose answering STILLPLAYING this many times in a row after a reset: the blocks are
// slow to come back; the close is then retried at a gentler pace, with a reset between.
constexpr int kQuickCloseRetries = 64;
constexpr DWORD kSlowCloseRetryMs = 10;

}  // namespace

OpenedWaveOut::~OpenedWaveOut() {
    delete block;
    block = nullptr;
}

MMRESULT OpenedWaveOut::open(const WAVEFORMATEX& requested) {
    format = requested;
    const DWORD_PTR callback = reinterpret_cast<DWORD_PTR>(&OpenedWaveOut::onWaveOutMessage);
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
    }
    return result;
}

bool OpenedWaveOut::allocateBlock() {
    if (block == nullptr) {
        block = new (std::nothrow) SlotBlock();
        if (block == nullptr) {
            return false;
        }
        for (std::int32_t i = 0; i < kSlots; ++i) {
            block->headers[i].lpData = block->data[i];
        }
    }
    return true;
}

void OpenedWaveOut::reset() {
    if (waveOut != NULL) {
        waveOutSetVolume(waveOut, 0xFFFFFFFFu);
        resetting.store(true, std::memory_order_relaxed);
        waveOutReset(waveOut);
    }
    if (block != nullptr) {
        for (std::int32_t i = 0; i < kSlots; ++i) {
            WAVEHDR* header = &block->headers[i];
            if ((header->dwFlags & WHDR_PREPARED) != 0) {
                waveOutUnprepareHeader(waveOut, header, sizeof(WAVEHDR));
            }
        }
        delete block;
        block = nullptr;
    }
}

bool OpenedWaveOut::close() {
    reset();
    if (waveOut == NULL) {
        return true;
    }
    // Retried until the device lets go of its blocks: on the device's thread, so only that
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
    waveOut = NULL;
    if (result != MMSYSERR_NOERROR) {
        keptForCallback_.take();
        return false;
    }
    return true;
}

void CALLBACK OpenedWaveOut::onWaveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                              DWORD_PTR parameter1, DWORD_PTR parameter2) {
    (void)device;
    (void)parameter1;
    (void)parameter2;
    if (message != WOM_DONE || instance == 0) {
        return;
    }
    OpenedWaveOut* self = reinterpret_cast<OpenedWaveOut*>(instance);
    // Only this thread writes the count while blocks are queued.
    const std::int32_t done = self->finished.load(std::memory_order_relaxed);
    self->finished.store((done + 1) & (kSlots - 1), std::memory_order_release);
    if (!self->resetting.load(std::memory_order_relaxed)) {
        anyFinishedTick.store(GetTickCount(), std::memory_order_relaxed);
    }
}
