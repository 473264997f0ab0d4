// One opened waveOut device and the memory it may touch: its slot block and the completion
// counter its callback advances. Owned jointly (a reference count) by the playback device, the
// device call working on it and, through its instance value, the waveOut callback; the last
// one out frees it, so a device left to a call that does not return never writes into freed
// memory.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>

#include "device/ModuleReference.h"

class WaveOutSession {
  public:
    static constexpr std::int32_t kSlots = 8;
    static constexpr std::int32_t kSlotBytes = 4096;

    // The eight headers, then their eight data areas, in one zero-filled allocation.
    struct SlotBlock {
        WAVEHDR headers[kSlots];
        char data[kSlots][kSlotBytes];
    };
    static_assert(sizeof(SlotBlock) == kSlots * (sizeof(WAVEHDR) + kSlotBytes),
                  "headers and data areas are packed end to end");

    // A new session holding one reference (the caller's), or NULL when memory runs out.
    static WaveOutSession* create();
    void addRef();
    void release();

    // Opens the default output for format, once more with 16-bit samples when the first is
    // refused as WAVERR_BADFORMAT; on success waveOut is set and format holds what opened. May
    // wait on the device: made through a device call.
    MMRESULT open(const WAVEFORMATEX& requested);
    // Allocates the zero-filled slot block; false when memory runs out.
    bool allocateBlock();
    // Full volume, then waveOutReset; then every prepared header is unprepared and the block
    // freed; with closeDevice the device is closed too. May wait on the device.
    void shutDown(bool closeDevice);

    // The waveOut callback; instance is the session. Only WOM_DONE counts.
    static void CALLBACK onWaveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                          DWORD_PTR parameter1, DWORD_PTR parameter2);

    // Written by open() and shutDown(), on whichever thread makes the device call while the
    // owner waits or has let the session go; read by the owner once the call has ended.
    HWAVEOUT waveOut;
    SlotBlock* block;
    WAVEFORMATEX format;
    // The owner's while the session is on trial after a loss: the next of its own slots to
    // fill, 0..7.
    std::int32_t writeIndex;
    // Slots finished, modulo 8: stored (release) by the callback, loaded (acquire) by the
    // owner, reset by the owner before anything is queued.
    std::atomic<std::int32_t> doneIndex;

  private:
    WaveOutSession();
    ~WaveOutSession();
    WaveOutSession(const WaveOutSession&) = delete;
    WaveOutSession& operator=(const WaveOutSession&) = delete;

    void closeDevice();

    std::atomic<LONG> references_;  // any thread
    // Held while waveOut is open: the platform calls onWaveOutMessage, in this module, until
    // the device is closed, whether or not the host still has the library loaded. Taken and
    // let go by whichever thread opens and closes the device.
    ModuleReference callbackModule_;
};
