// The playback device's calls that may wait on the device, each made on a thread of the
// library's so that the host waits for it only up to a deadline (see device/DeviceCall.h):
//
//   Open     opens a session for the format; left behind, it closes what it opened;
//   ShutDown resets the session and frees its block; left behind, it closes the device too,
//            since its owner has let it go;
//   Close    ShutDown and close;
//   Heal     closes a lost session, then opens the default device again about twice a second
//            until one opens with its block, or the owner gives up; left behind, it closes
//            what it opened.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "device/DeviceCall.h"
#include "playback/WaveOutSession.h"

class WaveOutCall : public DeviceCall {
  public:
    enum Action { kOpen, kShutDown, kClose, kHeal };

    // A reopen is tried this often while the device stays away.
    static constexpr DWORD kReopenEveryMs = 500;

    // The call on session (the call takes a reference of its own; Heal: the lost session,
    // which may be NULL) with format (Open, Heal); NULL when memory or an event runs out.
    static WaveOutCall* create(Action action, WaveOutSession* session, const WAVEFORMATEX& format);

    // Open, once finished in time: waveOutOpen's last result.
    MMRESULT result() const { return result_; }
    // Heal, once finished in time: the session opened, with its block, and the call's
    // reference on it, now the caller's; NULL when none opened. Once.
    WaveOutSession* takeOpened();
    // Heal: stop trying; wakes its wait between tries. Any thread.
    void cancel();

  private:
    WaveOutCall(Action action, WaveOutSession* session, const WAVEFORMATEX& format,
                HANDLE cancelled);
    ~WaveOutCall() override;

    void run() override;
    void leftBehind() override;
    void heal();

    const Action action_;
    const WAVEFORMATEX format_;
    // The session acted on (Open: the one opened); the call's reference. The call's thread
    // while it runs, then whoever has the call.
    WaveOutSession* session_;
    WaveOutSession* opened_;  // Heal: the new session, the call's reference until taken
    MMRESULT result_;
    const HANDLE cancelled_;  // Heal: manual-reset, set by cancel(); NULL otherwise
};
