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
    std::unique_lock<std::mutex> lock(mutex_);
    if (joined_) {
        // Never closed: aborted first, so the stream takes nothing more and what is queued may
        // be handed back, then WOM_CLOSE delivered.
        lock.unlock();
        stream_->abort();
        lock.lock();
        quit_ = true;
        aborting_ = true;
        drain_ = true;
        if (HandBackThread::onThread()) {
            lock.unlock();
            handBack();  // what the thread would do once this callback returned
            lock.lock();
        } else {
            HandBackThread::queue(this);
            changed_.wait(lock, [this] { return ended_; });
        }
        joined_ = false;
        lock.unlock();
        HandBackThread::leave();
    } else {
        lock.unlock();
    }
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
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
    if (!pulls_) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return opened_; });
        return;
    }
    HandBackThread::join();
    std::unique_lock<std::mutex> lock(mutex_);
    joined_ = true;
    if (HandBackThread::onThread()) {
        lock.unlock();
        handBack();  // opened in a callback the thread delivers: it cannot wait for itself
        return;
    }
    HandBackThread::queue(this);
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
        if (drain_) {
            HandBackThread::queue(this);  // during a reset only: it goes back with the rest
            poke = false;
        }
    }
    if (pulls_) {
        if (poke) {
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
        // The stream takes nothing more: the hand-back thread hands the queue back. Once it
        // has, blocks queued later wait for the stream to play again.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            drain_ = true;
            if (head_ != nullptr) {
                HandBackThread::queue(this);
            }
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
        return MMSYSERR_INVALPARAM;  // would wait for itself
    }
    bool leave = false;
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
        if (joined_) {
            HandBackThread::queue(this);
            changed_.wait(lock, [this] { return ended_; });
            leave = std::exchange(joined_, false);
        }
    }
    if (leave) {
        HandBackThread::leave();
    }
    changed_.notify_all();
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (joined_ && !ended_ && head_ != nullptr) {
        HandBackThread::queue(this);
    }
}

void WaveOutDevice::handBack() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!opened_) {
        lock.unlock();
        deliver(WOM_OPEN, 0);
        lock.lock();
        opened_ = true;
        changed_.notify_all();
    }
    while (head_ != nullptr && (drain_ || stream_->lost())) {
        finishHead(lock, false);
    }
    if (quit_ && head_ == nullptr && !ended_) {
        lock.unlock();
        deliver(WOM_CLOSE, 0);
        lock.lock();
        ended_ = true;
        HandBackThread::dequeue(this);
        // Under the lock: once it is released, close() may return and the device be freed.
        changed_.notify_all();
    }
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
    if (pulls_) {
        return HandBackThread::onThread();  // any device's callback there: it serves them all
    }
    return thread_.get_id() == std::this_thread::get_id();
}

}  // namespace platform
