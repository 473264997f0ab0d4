#include "playback/WaveOutPlayDevice.h"

#include <cstring>
#include <new>

#include "device/PcmFormatRecord.h"

static_assert(std::atomic<std::int32_t>::is_always_lock_free, "doneIndex is lock-free");

WaveOutPlayDevice::WaveOutPlayDevice()
    : waveOut(NULL), block(NULL), writeIndex(0), doneIndex(0), closed(1) {}

WaveOutPlayDevice::~WaveOutPlayDevice() {}

std::int32_t WaveOutPlayDevice::open(std::int32_t channels, std::int32_t samplesPerSec,
                                     std::int32_t bitsPerSample) {
    close();
    if (channels > 2) {
        channels = 2;
    }
    WAVEFORMATEX format = qzv::buildPcmFormat(channels, samplesPerSec, bitsPerSample);

    const DWORD_PTR callback = reinterpret_cast<DWORD_PTR>(&WaveOutPlayDevice::onWaveOutMessage);
    const DWORD_PTR instance = reinterpret_cast<DWORD_PTR>(this);
    MMRESULT result =
        waveOutOpen(&waveOut, WAVE_MAPPER, &format, callback, instance, CALLBACK_FUNCTION);
    if (result == WAVERR_BADFORMAT) {
        // Whatever depth was asked for, 16-bit is tried once; the bytes are not converted.
        format = qzv::buildPcmFormat(format.nChannels, samplesPerSec, 16);
        result = waveOutOpen(&waveOut, WAVE_MAPPER, &format, callback, instance, CALLBACK_FUNCTION);
    }
    // A failed open stores no handle, and close() above cleared it.
    if (result != MMSYSERR_NOERROR) {
        return -1;
    }
    callbackModule.take();
    return 0;
}

std::int32_t WaveOutPlayDevice::start(CaptureSink sink, void* context) {
    (void)sink;
    (void)context;
    if (waveOut == NULL) {
        return -1;
    }
    if (block != NULL) {
        stop();  // started twice: hand back what is queued before its headers are reused
    }
    block = new (std::nothrow) SlotBlock();
    if (block == NULL) {
        return -1;  // stays Open: a later start may succeed; playData answers -1
    }
    for (std::int32_t i = 0; i < kSlots; ++i) {
        block->headers[i].lpData = block->data[i];
    }
    writeIndex = 0;
    doneIndex.store(0, std::memory_order_relaxed);
    closed = 0;
    return 0;
}

void WaveOutPlayDevice::stop() {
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
}

void WaveOutPlayDevice::close() {
    closed = 1;
    stop();
    if (waveOut != NULL) {
        while (waveOutClose(waveOut) == WAVERR_STILLPLAYING) {
            Sleep(0);
        }
        waveOut = NULL;
    }
    callbackModule.release();  // no callback comes once the device is closed
}

std::int32_t WaveOutPlayDevice::playData(const void* data, std::int32_t bytes) {
    if (closed != 0 || waveOut == NULL || block == NULL) {
        return -1;
    }
    if (data == NULL && bytes > 0) {
        return -1;
    }
    const char* source = static_cast<const char*>(data);
    std::int32_t remaining = bytes;
    std::int32_t taken = 0;
    while (remaining > 0) {
        const std::int32_t next = (writeIndex + 1) & (kSlots - 1);
        if (next == doneIndex.load(std::memory_order_acquire)) {
            break;  // ring full; never wait
        }
        WAVEHDR* header = &block->headers[writeIndex];
        if ((header->dwFlags & WHDR_PREPARED) != 0) {
            waveOutUnprepareHeader(waveOut, header, sizeof(WAVEHDR));
        }
        const std::int32_t n = remaining < kSlotBytes ? remaining : kSlotBytes;
        std::memcpy(header->lpData, source + taken, static_cast<std::size_t>(n));
        header->dwBufferLength = static_cast<DWORD>(n);
        waveOutPrepareHeader(waveOut, header, sizeof(WAVEHDR));
        waveOutWrite(waveOut, header, sizeof(WAVEHDR));
        writeIndex = next;
        remaining -= n;
        taken += n;
    }
    return remaining <= 0 ? bytes : 0;
}

void CALLBACK WaveOutPlayDevice::onWaveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                                  DWORD_PTR parameter1, DWORD_PTR parameter2) {
    (void)device;
    (void)parameter1;
    (void)parameter2;
    if (message != WOM_DONE || instance == 0) {
        return;
    }
    WaveOutPlayDevice* self = reinterpret_cast<WaveOutPlayDevice*>(instance);
    // Only this thread writes doneIndex while the device runs.
    const std::int32_t done = self->doneIndex.load(std::memory_order_relaxed);
    self->doneIndex.store((done + 1) & (kSlots - 1), std::memory_order_release);
}
