// The object behind one HWAVEOUT: the queue of written headers and the completion thread that
// plays them one at a time through the endpoint's stream and calls back in queue order. A
// stream that takes its blocks itself (a sound server's, OutputStream::takesBlocks) takes
// them from the queue on its own thread, where WOM_DONE is then delivered, in queue order all
// the same; such a device has no completion thread: the process's HandBackThread delivers its
// WOM_OPEN and WOM_CLOSE and hands back what a reset drops or a lost device leaves.
// A reset and a close wait on the device as long as it takes, as Windows' do.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "endpoints/OutputEndpoint.h"
#include "waveout/HandBackThread.h"

namespace platform {

class WaveOutDevice : private BlockQueue, private HandBackThread::Job {
  public:
    WaveOutDevice(HWAVEOUT handle, std::shared_ptr<OutputEndpoint> endpoint,
                  std::unique_ptr<OutputStream> stream, LPWAVECALLBACK callback,
                  DWORD_PTR instance);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Starts the completion thread, or joins the hand-back thread; returns once WOM_OPEN has
    // been delivered. Throws std::system_error when no thread can be had.
    void start();

    MMRESULT prepare(WAVEHDR* header);
    MMRESULT unprepare(WAVEHDR* header);
    // MMSYSERR_NODRIVER once the stream has lost its device.
    MMRESULT write(WAVEHDR* header);
    // Hands every queued block back, then lets the stream drop what it buffered.
    MMRESULT reset();
    MMRESULT setVolume(DWORD volume);
    // WAVERR_STILLPLAYING while blocks are queued, the stream's refusal, or MMSYSERR_NOERROR
    // once WOM_CLOSE has been delivered and the thread joined or left. The stream itself is
    // closed by the destructor.
    MMRESULT close();

    // Reports the call to the controls' observers, if any are installed.
    void trace(const char* name, const WAVEHDR* header, MMRESULT result, DWORD value = 0);

  private:
    // BlockQueue, for a stream that takes its blocks itself.
    bool nextBlock(const std::uint8_t** data, std::uint32_t* bytes) override;
    void blockTaken() override;
    void streamLost() override;
    // HandBackThread::Job, for such a stream: WOM_OPEN, the queue a reset or a lost device
    // leaves, WOM_CLOSE, whichever are due.
    void handBack() override;

    void run();
    // Takes the head of the queue off it and delivers its WOM_DONE; mutex_ held on entry and
    // on return, not while the callback runs.
    void finishHead(std::unique_lock<std::mutex>& lock, bool played);
    void deliver(UINT message, DWORD_PTR parameter);
    // The thread this device's reset and close wait on.
    bool onCompletionThread() const;

    const HWAVEOUT handle_;
    const std::shared_ptr<OutputEndpoint> endpoint_;
    std::unique_ptr<OutputStream> stream_;  // closed by the destructor
    const LPWAVECALLBACK callback_;
    const DWORD_PTR instance_;
    // The completion thread of a stream that does not take its blocks: started by start(),
    // joined by close() or the destructor.
    std::thread thread_;

    // Guarded by mutex_: callers of the waveOut functions, the stream's thread, and the
    // completion or hand-back thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    WAVEHDR* head_ = nullptr;  // queued headers, linked through lpNext
    WAVEHDR* tail_ = nullptr;
    bool busy_ = false;      // a block off the queue has its WOM_DONE on its way
    bool aborting_ = false;  // reset in progress: queued blocks are handed back unplayed
    bool opened_ = false;    // WOM_OPEN delivered
    bool quit_ = false;      // close: WOM_CLOSE is due once the queue is empty
    bool closed_ = false;    // no more calls accepted
    // For a stream that takes its blocks itself (pulls_, fixed at construction):
    WAVEHDR* next_ = nullptr;  // the first queued header not handed to it yet
    // It asked for a block when none was queued, or has not been given one yet: poke it.
    bool wantsBlock_ = true;
    bool drain_ = false;   // it is aborted: the hand-back thread hands the queue back
    bool joined_ = false;  // the hand-back thread serves this device: start() to close()
    bool ended_ = false;   // WOM_CLOSE delivered there: it is no longer queued
    const bool pulls_;
};

}  // namespace platform
