// The object behind one HWAVEOUT: the queue of written headers and the completion thread that
// plays them one at a time through the endpoint's stream and calls back in queue order. A
// stream that takes its blocks itself (a sound server's, OutputStream::takesBlocks) takes
// them from the queue on its own thread, where WOM_DONE is then delivered, in queue order all
// the same; the completion thread hands back only what a reset drops or a lost device leaves.
// A reset and a close wait on the device as long as it takes, as Windows' do.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "endpoints/OutputEndpoint.h"

namespace platform {

class WaveOutDevice : private BlockQueue {
  public:
    WaveOutDevice(HWAVEOUT handle, std::shared_ptr<OutputEndpoint> endpoint,
                  std::unique_ptr<OutputStream> stream, LPWAVECALLBACK callback,
                  DWORD_PTR instance);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Starts the completion thread; returns once WOM_OPEN has been delivered. Throws
    // std::system_error when no thread can be had.
    void start();

    MMRESULT prepare(WAVEHDR* header);
    MMRESULT unprepare(WAVEHDR* header);
    // MMSYSERR_NODRIVER once the stream has lost its device.
    MMRESULT write(WAVEHDR* header);
    // Hands every queued block back, then lets the stream drop what it buffered.
    MMRESULT reset();
    MMRESULT setVolume(DWORD volume);
    // WAVERR_STILLPLAYING while blocks are queued, the stream's refusal, or MMSYSERR_NOERROR
    // once WOM_CLOSE has been delivered and the thread joined. The stream itself is closed by
    // the destructor.
    MMRESULT close();

    // Reports the call to the controls' observers, if any are installed.
    void trace(const char* name, const WAVEHDR* header, MMRESULT result, DWORD value = 0);

  private:
    // BlockQueue, for a stream that takes its blocks itself.
    bool nextBlock(const std::uint8_t** data, std::uint32_t* bytes) override;
    void blockTaken() override;
    void streamLost() override;

    void run();
    // Takes the head of the queue off it and delivers its WOM_DONE; mutex_ held on entry and
    // on return, not while the callback runs.
    void finishHead(std::unique_lock<std::mutex>& lock, bool played);
    void deliver(UINT message, DWORD_PTR parameter);
    bool onCompletionThread() const;

    const HWAVEOUT handle_;
    const std::shared_ptr<OutputEndpoint> endpoint_;
    std::unique_ptr<OutputStream> stream_;  // closed by the destructor
    const LPWAVECALLBACK callback_;
    const DWORD_PTR instance_;
    std::thread thread_;  // started by start(), joined by close() or the destructor

    // Guarded by mutex_: callers of the waveOut functions and the completion thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    WAVEHDR* head_ = nullptr;  // queued headers, linked through lpNext
    WAVEHDR* tail_ = nullptr;
    bool busy_ = false;      // the completion thread holds a block taken from the queue
    bool aborting_ = false;  // reset in progress: queued blocks are handed back unplayed
    bool opened_ = false;    // WOM_OPEN delivered
    bool quit_ = false;      // close: the thread ends once the queue is empty
    bool closed_ = false;    // no more calls accepted
    // For a stream that takes its blocks itself (pulls_, fixed at construction):
    WAVEHDR* next_ = nullptr;  // the first queued header not handed to it yet
    // It asked for a block when none was queued, or has not been given one yet: poke it.
    bool wantsBlock_ = true;
    bool drain_ = false;  // it is aborted: the completion thread hands the queue back
    // What the completion thread waits on for such a stream: only a queue to hand back or the
    // close wakes it, not every block taken.
    std::condition_variable toHandBack_;
    const bool pulls_;
};

}  // namespace platform
