#include "waveout/WaveOutDevice.h"

#include <utility>

#include "waveout/CallObserverHook.h"
#include "waveout/MmResultOf.h"

namespace platform {

WaveOutDevice::WaveOutDevice(HWAVEOUT handle, std::shared_ptr<OutputEndpoint> endpoint,
                             std::unique_ptr<OutputStream> stream, LPWAVECALLBACK callback,
                             DWORD_PTR instance)
    : handle_(handle),
      endpoint_(std::move(endpoint)),
      stream_(std::move(stream)),
      callback_(callback),
      instance_(instance),
      pulls_(stream_->takesBlocks()) {
    if (pulls_) {
        stream_->attach(this);
    }
}

WaveOutDevice::~WaveOutDevice() {
    if (pulls_ && thread_.joinable()) {
        // Aborted first: once that returns the stream takes nothing more, and the thread may
        // hand back what is queued.
        stream_->abort();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            aborting_ = true;
            drain_ = true;
        }
        toHandBack_.notify_all();
        thread_.join();
    }
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            aborting_ = true;
        }
        changed_.notify_all();
        stream_->abort();
        thread_.join();
    }
    stream_.reset();  // closing may wait on a device that does not answer
}

void WaveOutDevice::start() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return opened_; });
}

MMRESULT WaveOutDevice::prepare(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return MMSYSERR_INVALHANDLE;
    }
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::unprepare(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return MMSYSERR_INVALHANDLE;
    }
    if ((header->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::write(WAVEHDR* header) {
    bool poke = false;
    bool drain = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        if (stream_->lost()) {
            return MMSYSERR_NODRIVER;
        }
        if ((header->dwFlags & WHDR_PREPARED) == 0) {
            return WAVERR_UNPREPARED;
        }
        if ((header->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        if (header->lpData == nullptr && header->dwBufferLength != 0) {
            return MMSYSERR_INVALPARAM;  // the endpoint would read from NULL
        }
        // Counted before the completion thread can see the block, so the stream's
        // blockDone() never runs ahead of its blockQueued().
        stream_->blockQueued();
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        header->lpNext = nullptr;
        if (tail_ == nullptr) {
            head_ = header;
        } else {
            tail_->lpNext = header;
        }
        tail_ = header;
        if (next_ == nullptr) {
            next_ = header;
        }
        poke = std::exchange(wantsBlock_, false);
        drain = drain_;
    }
    if (pulls_) {
        // The completion thread waits only for what it hands back.
        if (drain) {
            toHandBack_.notify_all();
        } else if (poke) {
            stream_->poke();
        }
        return MMSYSERR_NOERROR;
    }
    changed_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::reset() {
    if (onCompletionThread()) {
        return MMSYSERR_INVALPARAM;  // would wait for itself
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        aborting_ = true;
    }
    changed_.notify_all();
    stream_->abort();  // prompt: a write() in progress returns
    if (pulls_) {
        // The stream takes nothing more: the completion thread hands the queue back. Once it
        // has, blocks queued later wait for the stream to play again.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            drain_ = true;
            toHandBack_.notify_all();
            changed_.wait(lock, [this] { return head_ == nullptr && !busy_; });
            drain_ = false;
        }
        stream_->resume();
        bool poke = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            aborting_ = false;
            poke = next_ != nullptr || wantsBlock_;
            wantsBlock_ = false;
        }
        if (poke) {
            stream_->poke();
        }
        return MMSYSERR_NOERROR;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return head_ == nullptr && !busy_; });
    }
    // The thread is idle and holds nothing: the stream may drop what it buffered and play
    // again. Writes made before that has happened fail, as after abort().
    stream_->resume();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborting_ = false;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::setVolume(DWORD volume) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
    }
    stream_->setVolume(volume);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::close() {
    if (onCompletionThread()) {
        return MMSYSERR_INVALPARAM;  // would join itself
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        if (head_ != nullptr) {
            return WAVERR_STILLPLAYING;
        }
        // The last block is off the queue; its WOM_DONE is on its way: let it arrive.
        changed_.wait(lock, [this] { return !busy_; });
        MMRESULT refused = mmResultOf(stream_->closeResult());
        if (refused != MMSYSERR_NOERROR) {
            return refused;
        }
        closed_ = true;
        quit_ = true;
    }
    changed_.notify_all();
    toHandBack_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    return MMSYSERR_NOERROR;
}

void WaveOutDevice::trace(const char* name, const WAVEHDR* header, MMRESULT result, DWORD value) {
    if (waveout::callReporter.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    waveout::Call call;
    call.name = name;
    call.header = header;
    call.result = result;
    call.value = value;
    waveout::reportCall(endpoint_.get(), call);
}

bool WaveOutDevice::nextBlock(const std::uint8_t** data, std::uint32_t* bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ == nullptr) {
        wantsBlock_ = true;
        return false;
    }
    *data = reinterpret_cast<const std::uint8_t*>(next_->lpData);
    *bytes = next_->dwBufferLength;
    next_ = next_->lpNext;
    return true;
}

void WaveOutDevice::blockTaken() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (head_ != nullptr && head_ != next_) {
        finishHead(lock, true);
    }
}

void WaveOutDevice::streamLost() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    toHandBack_.notify_all();
}

void WaveOutDevice::finishHead(std::unique_lock<std::mutex>& lock, bool played) {
    WAVEHDR* header = head_;
    head_ = header->lpNext;
    if (head_ == nullptr) {
        tail_ = nullptr;
    }
    if (next_ == header) {
        next_ = head_;
    }
    header->lpNext = nullptr;
    // Flags first: the callback may hand the header straight back to its owner.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    busy_ = true;
    lock.unlock();
    deliver(WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    stream_->blockDone(played);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
}

void WaveOutDevice::run() {
    deliver(WOM_OPEN, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    opened_ = true;
    changed_.notify_all();
    // A stream that takes its blocks itself leaves this thread what it cannot play: the queue
    // of a reset or a lost device, handed back unplayed.
    while (pulls_) {
        toHandBack_.wait(lock, [this] {
            return (head_ != nullptr && (drain_ || stream_->lost())) || (quit_ && head_ == nullptr);
        });
        if (head_ == nullptr) {
            lock.unlock();
            deliver(WOM_CLOSE, 0);
            return;
        }
        finishHead(lock, false);
    }
    for (;;) {
        changed_.wait(lock, [this] { return head_ != nullptr || quit_; });
        if (head_ == nullptr) {
            break;  // quit with nothing queued
        }
        WAVEHDR* header = head_;
        bool skip = aborting_;
        busy_ = true;
        lock.unlock();

        bool played = false;
        if (!skip) {
            try {
                played = stream_->write(reinterpret_cast<const std::uint8_t*>(header->lpData),
                                        header->dwBufferLength);
            } catch (...) {
                played = false;  // a failing endpoint loses the block, not the thread
            }
        }

        lock.lock();
        finishHead(lock, played);  // header is still the head: only this thread takes it off
    }
    lock.unlock();
    deliver(WOM_CLOSE, 0);
}

void WaveOutDevice::deliver(UINT message, DWORD_PTR parameter) {
    if (callback_ != nullptr) {
        callback_(handle_, message, instance_, parameter, 0);
    }
}

bool WaveOutDevice::onCompletionThread() const {
    return thread_.get_id() == std::this_thread::get_id();
}

}  // namespace platform
