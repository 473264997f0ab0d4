// The thread of one open playback device: every waveOut call that may not return while the
// device or the audio service does not answer (open, reset, close, the reopen after a loss)
// runs here, so the host's thread waits for it only up to a bound of its own choosing.
//
// The playback device posts one job at a time and may wait for it; a job posted while another
// runs ends the other at its next chance (a reopen between tries). Once the owner lets go it
// never touches the object again: the thread closes whatever device it still holds, whenever
// that returns, and frees everything as its last act. The thread holds a reference on the
// module from before it starts until it has ended, so a host may unload the library meanwhile.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "playback/OpenedWaveOut.h"

class WaveOutThread {
  public:
    enum Job : LONG {
        kOpen,    // opens the default output for the format given
        kReset,   // resets the device held, which stays open
        kClose,   // resets and closes the device held
        kReopen,  // closes the device held (lost), then opens one for the same format with
                  // its block, trying again every kReopenEveryMs until one opens
    };
    static constexpr DWORD kReopenEveryMs = 500;

    // A started thread holding no device; NULL when no memory, event or thread can be had.
    static WaveOutThread* start();

    // Posts job and waits up to milliseconds for it: true when it is done. open() posts kOpen
    // for format; a reopen asks for what that opened.
    bool open(const WAVEFORMATEX& format, DWORD milliseconds);
    bool run(Job job, DWORD milliseconds);
    // Posts job without waiting; finished() tells when it is done.
    void post(Job job);
    bool finished() const;
    // Once the last job is done: the device it holds (open, or reopened with its block), or
    // NULL. The owner's to fill and queue until it posts the next job.
    OpenedWaveOut* device() const { return device_; }

    // The owner is done with the thread and what it holds. Waits up to milliseconds for the
    // thread to end (it ends at once when its last job is done). The object is gone after.
    void letGo(DWORD milliseconds);

  private:
    WaveOutThread(HANDLE wake, HANDLE answered);
    ~WaveOutThread();
    WaveOutThread(const WaveOutThread&) = delete;
    WaveOutThread& operator=(const WaveOutThread&) = delete;

    static DWORD WINAPI threadMain(LPVOID parameter);
    void loop();
    // Job number posted_ counted.
    void perform(Job job, LONG number);
    // Whether the owner posted a job after that one, or let go.
    bool interrupted(LONG number) const;
    void closeDevice();
    void release();

    // Auto-reset: set by the owner at each post and as it lets go; closed by the destructor.
    const HANDLE wake_;
    // Auto-reset: set by the thread as a job is done.
    const HANDLE answered_;
    // Written by start() before the thread can look at the object; waited on by the owner as
    // it lets go; closed by whoever frees the object.
    HANDLE thread_ = NULL;
    // The owner writes the job (and before an open the format), then the count (release); the
    // thread reads the count (acquire), then them. The thread alone writes the format after.
    std::atomic<LONG> job_{kOpen};
    WAVEFORMATEX format_ = {};
    std::atomic<LONG> posted_{0};
    // The thread stores the count of the job done (release) after writing device_.
    std::atomic<LONG> done_{0};
    OpenedWaveOut* device_ = nullptr;
    std::atomic<bool> letGo_{false};
    // The owner and the thread: whoever lets go last frees the object.
    std::atomic<LONG> holders_{2};

    static_assert(std::atomic<LONG>::is_always_lock_free, "the job counts are lock-free");
    static_assert(std::atomic<bool>::is_always_lock_free, "the flag is lock-free");
};
