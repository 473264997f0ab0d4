// The playback device on waveOut: opens the default output for a PCM format (retrying once
// with 16-bit samples when the format is refused), and plays through a ring of eight
// 4096-byte slots, of which at most seven are queued at a time.
//
// Every waveOut call that may wait on the device (open, reset, close) is made through a device
// call, so the host waits at most kOpenWaitMs for an open and kCloseWaitMs for a reset and
// close; a device that answers later is closed by the call's thread.
//
// A device lost while playing (a waveOut call fails, no block finishes for the stall limit
// while blocks are queued) is healed here: the ring's slots then come free at the format's
// real-time rate, counted from the device's last sign of life, so a host that paces itself by
// the ring makes up the time the stall cost it; the default device is opened again about twice
// a second, and the blocks pushed once it is open play on it. A reopened device is on trial until
// it has played on for a stall limit: meanwhile the ring keeps its real-time pace and the device is
// fed from it, so a device that opens but does not play (a suspended sink) costs the host no time.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "device/AudioPlayDevice.h"
#include "playback/PlaybackPace.h"
#include "playback/WaveOutCall.h"
#include "playback/WaveOutSession.h"

class WaveOutPlayDevice : public AudioPlayDevice {
  public:
    static constexpr std::int32_t kSlots = WaveOutSession::kSlots;
    static constexpr std::int32_t kSlotBytes = WaveOutSession::kSlotBytes;
    // How long the host waits for an open, and for a reset and close together.
    static constexpr DWORD kOpenWaitMs = 2000;
    static constexpr DWORD kCloseWaitMs = 200;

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

  private:
    // Normal: the ring is the session's; Lost: no device, the ring paced by the clock; Trial:
    // a reopened session fed from the paced ring.
    enum Mode { kNormal, kLost, kTrial };

    // The ring's finished count, modulo 8.
    std::int32_t doneIndex() const;
    // Queues slot bytes at data into the session's header index; false when waveOut fails.
    bool queue(WaveOutSession& session, std::int32_t index, const char* data, std::int32_t n);
    // While lost or on trial: frees paced slots, takes a healed session, ends a passed trial.
    void heal(DWORD now);
    // The session is lost: it goes to a heal call; the ring is paced from its last progress.
    void lose(DWORD now);
    void startHealing(WaveOutSession* lost, DWORD now);
    // Ends the heal, and closes the session, each within what is left of kCloseWaitMs from
    // begun.
    void endHealing(DWORD begun);
    void shutDownSession(bool closeDevice, DWORD begun);

    // Everything below is the owner's thread's.
    WaveOutSession* session;      // the open device; NULL when none is open
    WaveOutCall* healing;         // the heal under way while lost; NULL otherwise
    WaveOutSession* lostSession;  // a lost session no heal call could yet be had for
    std::int32_t writeIndex;      // the next slot to fill, 0..7
    std::uint8_t closed;          // 1 = takes no data
    bool running;                 // started: the ring is there
    Mode mode;
    WAVEFORMATEX format;  // what the device opened for, for its reopening
    DWORD lastHealTry;
    // When the session is lost, and the ring's free slots while it is (Lost, Trial).
    PlaybackPace pace;
};
