// The playback device on waveOut: opens the default output for a PCM format (retrying once
// with 16-bit samples when the format is refused), and plays through a ring of eight
// 4096-byte slots, of which at most seven are queued at a time.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>

#include "device/AudioPlayDevice.h"
#include "device/ModuleReference.h"

class WaveOutPlayDevice : public AudioPlayDevice {
  public:
    static constexpr std::int32_t kSlots = 8;
    static constexpr std::int32_t kSlotBytes = 4096;

    // Calls nothing; Closed.
    WaveOutPlayDevice();
    // Releases nothing: the owner closes the device first.
    ~WaveOutPlayDevice() override;
    WaveOutPlayDevice(const WaveOutPlayDevice&) = delete;
    WaveOutPlayDevice& operator=(const WaveOutPlayDevice&) = delete;

    std::int32_t open(std::int32_t channels, std::int32_t samplesPerSec,
                      std::int32_t bitsPerSample) override;
    std::int32_t start(CaptureSink sink, void* context) override;
    void stop() override;
    void close() override;
    std::int32_t playData(const void* data, std::int32_t bytes) override;

    // The waveOut callback; instance is the device. Only WOM_DONE counts.
    static void CALLBACK onWaveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                          DWORD_PTR parameter1, DWORD_PTR parameter2);

  private:
    // The eight headers, then their eight data areas, in one zero-filled allocation.
    struct SlotBlock {
        WAVEHDR headers[kSlots];
        char data[kSlots][kSlotBytes];
    };
    static_assert(sizeof(SlotBlock) == kSlots * (sizeof(WAVEHDR) + kSlotBytes),
                  "headers and data areas are packed end to end");

    HWAVEOUT waveOut;         // owner's thread; NULL when none is open
    SlotBlock* block;         // owner's thread; NULL unless running
    std::int32_t writeIndex;  // owner's thread: the next slot to fill, 0..7
    // Slots finished, modulo 8: stored (release) by the completion thread, loaded (acquire)
    // by playData on the owner's thread, reset by start before anything is queued.
    std::atomic<std::int32_t> doneIndex;
    std::uint8_t closed;  // owner's thread: 1 = takes no data
    // Held while waveOut is open: the platform calls onWaveOutMessage, in this module, until
    // the device is closed, whether or not the host still has the library loaded. Owner's
    // thread.
    ModuleReference callbackModule;
};
