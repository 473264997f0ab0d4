// The playback device on waveOut: opens the default output for a PCM format (retrying once
// with 16-bit samples when the format is refused), and plays through a ring of eight
// 4096-byte slots, of which at most seven are queued at a time.
//
// Every waveOut call that may not return (open, reset, close, the reopen) runs on the device's
// own thread (WaveOutThread), had at open: the host waits at most qzv::kOpenWaitMs for an open,
// the close of a device already open included, and kCloseWaitMs for a reset and close; a
// device that answers later is closed by its thread.
//
// A device lost while playing (a waveOut call fails, or no block finishes for the stall limit
// while blocks are queued) is healed here: the ring's slots then come free at the format's
// real-time rate, counted from the device's last sign of life (PlaybackPace), while the thread
// opens the default device again about twice a second. A reopened device is on trial until it
// has played on for a stall limit: meanwhile the ring keeps its real-time pace and the device
// is fed from it, so a device that opens but does not play costs the host no time.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "device/AudioPlayDevice.h"
#include "device/OpenWait.h"
#include "playback/OpenedWaveOut.h"
#include "playback/PlaybackPace.h"
#include "playback/WaveOutThread.h"

class WaveOutPlayDevice : public AudioPlayDevice {
  public:
    static constexpr std::int32_t kSlots = OpenedWaveOut::kSlots;
    static constexpr std::int32_t kSlotBytes = OpenedWaveOut::kSlotBytes;
    static_assert(kSlots == PlaybackPace::kSlots, "one ring");
    // How long the host waits for a reset and close (an open: qzv::kOpenWaitMs).
    static constexpr DWORD kCloseWaitMs = 200;

    // Calls nothing; Closed.
    WaveOutPlayDevice() = default;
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

  private:
    enum State {
        kClosed,   // no thread, no device
        kOpen,     // the thread holds an open device; no ring
        kPlaying,  // the ring is the device's
        kLost,     // the thread is reopening; the ring is paced
        kTrial,    // a reopened device is fed from the paced ring
    };

    // Every change of state, and what it brings (see State).
    void become(State next, DWORD now);
    // From playData: whether the device answers, and whether a reopened one is back.
    void watch(DWORD now);
    // Lets go of the thread and the device it holds, waiting up to milliseconds for its end.
    void letGo(DWORD milliseconds);
    // Copies n bytes into the device's slot index and queues it; false when waveOut fails.
    static bool queue(OpenedWaveOut& device, std::int32_t index, const char* data, std::int32_t n);

    // All the owner's thread's.
    State state_ = kClosed;
    WaveOutThread* thread_ = nullptr;   // the device's thread; NULL when Closed
    std::int32_t writeIndex_ = 0;       // the ring's next slot to fill, 0..7
    std::int32_t trialWriteIndex_ = 0;  // on trial: the device's own next slot, 0..7
    PlaybackPace pace_;
};
