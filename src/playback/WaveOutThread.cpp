#include "playback/WaveOutThread.h"

#include <new>

#include "device/ModuleReference.h"

WaveOutThread* WaveOutThread::start() {
    const HANDLE wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    const HANDLE answered = CreateEventA(NULL, FALSE, FALSE, NULL);
    WaveOutThread* thread = NULL;
    if (wake != NULL && answered != NULL) {
        thread = new (std::nothrow) WaveOutThread(wake, answered);
    }
    if (thread == NULL) {
        if (wake != NULL) {
            CloseHandle(wake);
        }
        if (answered != NULL) {
            CloseHandle(answered);
        }
        return NULL;
    }
    thread->thread_ = ModuleReference::createThread(&WaveOutThread::threadMain, thread);
    if (thread->thread_ == NULL) {
        delete thread;  // it never ran
        return NULL;
    }
    return thread;
}

WaveOutThread::WaveOutThread(HANDLE wake, HANDLE answered) : wake_(wake), answered_(answered) {}

WaveOutThread::~WaveOutThread() {
    CloseHandle(wake_);
    CloseHandle(answered_);
    if (thread_ != NULL) {
        // Closed once the thread has ended, this lets go of the module reference it ended
        // with; closed earlier, by the thread itself as its last act, the platform may keep
        // that reference for good.
        CloseHandle(thread_);
    }
}

bool WaveOutThread::open(const WAVEFORMATEX& format, DWORD milliseconds) {
    format_ = format;
    return run(kOpen, milliseconds);
}

bool WaveOutThread::run(Job job, DWORD milliseconds) {
    post(job);
    const DWORD begun = GetTickCount();
    while (!finished()) {
        const DWORD spent = GetTickCount() - begun;
        if (spent >= milliseconds ||
            WaitForSingleObject(answered_, milliseconds - spent) == WAIT_FAILED) {
            return finished();
        }
    }
    return true;
}

void WaveOutThread::post(Job job) {
    job_.store(job, std::memory_order_relaxed);
    posted_.fetch_add(1, std::memory_order_release);
    SetEvent(wake_);
}

bool WaveOutThread::finished() const {
    return done_.load(std::memory_order_acquire) == posted_.load(std::memory_order_relaxed);
}

void WaveOutThread::letGo(DWORD milliseconds) {
    letGo_.store(true, std::memory_order_release);
    SetEvent(wake_);
    // Bounded: a thread still in a call, or ending inside the loader, is not waited for.
    WaitForSingleObject(thread_, milliseconds);
    release();
}

DWORD WINAPI WaveOutThread::threadMain(LPVOID parameter) {
    static_cast<WaveOutThread*>(parameter)->loop();
    return 0;
}

void WaveOutThread::loop() {
    LONG seen = 0;
    while (!letGo_.load(std::memory_order_acquire)) {
        const LONG posted = posted_.load(std::memory_order_acquire);
        if (posted == seen) {
            WaitForSingleObject(wake_, INFINITE);
            continue;
        }
        seen = posted;
        perform(static_cast<Job>(job_.load(std::memory_order_relaxed)), posted);
        done_.store(posted, std::memory_order_release);
        SetEvent(answered_);
    }
    closeDevice();  // nobody takes it now
    release();
}

void WaveOutThread::perform(Job job, LONG number) {
    switch (job) {
        case kOpen: {
            closeDevice();
            OpenedWaveOut* opened = new (std::nothrow) OpenedWaveOut();
            if (opened != NULL && opened->open(format_) == MMSYSERR_NOERROR) {
                device_ = opened;
                format_ = opened->format;  // what a reopen asks for
            } else {
                delete opened;
            }
            break;
        }
        case kReset:
            if (device_ != NULL) {
                device_->reset();
            }
            break;
        case kClose:
            closeDevice();
            break;
        case kReopen:
            closeDevice();      // the lost device: this may wait until it answers again
            ResetEvent(wake_);  // a post's wake-up is not a new job: the count tells
            while (!interrupted(number)) {
                OpenedWaveOut* opened = new (std::nothrow) OpenedWaveOut();
                if (opened != NULL) {
                    if (opened->open(format_) == MMSYSERR_NOERROR && opened->allocateBlock()) {
                        device_ = opened;
                        return;
                    }
                    if (opened->close()) {  // opened without a block, or nothing at all
                        delete opened;
                    }
                }
                WaitForSingleObject(wake_, kReopenEveryMs);
            }
            break;
    }
}

bool WaveOutThread::interrupted(LONG number) const {
    return letGo_.load(std::memory_order_acquire) ||
           posted_.load(std::memory_order_acquire) != number;
}

void WaveOutThread::closeDevice() {
    if (device_ != NULL && device_->close()) {
        delete device_;  // otherwise it may still be called back: kept for good
    }
    device_ = NULL;
}

void WaveOutThread::release() {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}
