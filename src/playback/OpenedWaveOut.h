// One opened waveOut device and the memory it may touch: its slot block and the count of
// blocks its callback has seen finish. Made, reset, closed and freed by the device's thread
// (WaveOutThread); between those jobs the playback device fills and queues its slots.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>

#include "device/ModuleReference.h"

class OpenedWaveOut {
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

    OpenedWaveOut() = default;
    // Frees the block; the device must be closed.
    ~OpenedWaveOut();
    OpenedWaveOut(const OpenedWaveOut&) = delete;
    OpenedWaveOut& operator=(const OpenedWaveOut&) = delete;

    // Opens the default output for format, once more with 16-bit samples when the first is
    // refused as WAVERR_BADFORMAT; on success waveOut is set and format holds what opened. May
    // not return while the device or the audio service does not answer.
    MMRESULT open(const WAVEFORMATEX& requested);
    // Allocates the zero-filled slot block; false when memory runs out.
    bool allocateBlock();
    // Full volume, then waveOutReset; then every prepared header is unprepared and the block
    // freed. May not return, as open.
    void reset();
    // reset(), then closes the device. False when waveOutClose failed: the device may still
    // call back into this object, which must then be kept for good, and the module with it.
    bool close();

    // The waveOut callback; instance is the object. Only WOM_DONE counts.
    static void CALLBACK onWaveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                          DWORD_PTR parameter1, DWORD_PTR parameter2);

    // Written by open(), reset() and close() on the device's thread, read by the playback
    // device between those jobs.
    HWAVEOUT waveOut = NULL;
    SlotBlock* block = nullptr;
    WAVEFORMATEX format = {};
    // Blocks finished, modulo 8: stored (release) by the callback, loaded (acquire) by the
    // playback device, which clears it before anything is queued.
    std::atomic<std::int32_t> finished{0};
    // Set by reset() as it hands the queued blocks back, which finish without playing; cleared
    // by the playback device before it queues again. Read by the callback.
    std::atomic<bool> resetting{false};
    // When a block of any device of the process last finished (GetTickCount; 0: never), so a
    // device the audio service leaves waiting is told from one it no longer serves. Stored by
    // every callback, loaded by every playback device; relaxed, a tick read a moment late only
    // brings a loss a moment early.
    static std::atomic<DWORD> anyFinishedTick;

  private:
    // Taken only when the device would not close: its callback's code stays loaded.
    ModuleReference keptForCallback_;
};
