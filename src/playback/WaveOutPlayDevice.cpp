#include "playback/WaveOutPlayDevice.h"

#include <cstring>

#include "device/PcmFormatRecord.h"

namespace {

std::int32_t nextSlot(std::int32_t index) {
    return (index + 1) & (WaveOutPlayDevice::kSlots - 1);
}

DWORD remainingOf(DWORD budget, DWORD begun) {
    const DWORD spent = GetTickCount() - begun;
    return spent < budget ? budget - spent : 0;
}

}  // namespace

WaveOutPlayDevice::~WaveOutPlayDevice() {
    letGo(0);  // the owner closed it first; this is only for a close it never made
}

std::int32_t WaveOutPlayDevice::open(std::int32_t channels, std::int32_t samplesPerSec,
                                     std::int32_t bitsPerSample) {
    const DWORD begun = GetTickCount();
    close();
    if (channels > 2) {
        channels = 2;
    }
    thread_ = WaveOutThread::start();
    if (thread_ == nullptr) {
        return -1;  // no thread to make the calls on: nothing is opened
    }
    const WAVEFORMATEX format = qzv::buildPcmFormat(channels, samplesPerSec, bitsPerSample);
    // Past the deadline the thread closes what it opens, once the device answers.
    if (!thread_->open(format, remainingOf(qzv::kOpenWaitMs, begun))) {
        letGo(0);
        return -1;
    }
    if (thread_->device() == nullptr) {
        // Refused: the thread is idle and ends at once. Waited for, it is the owner that lets
        // go of it last, after it ended, so the module is not kept mapped by its thread.
        letGo(kCloseWaitMs);
        return -1;
    }
    become(kOpen, begun);
    return 0;
}

std::int32_t WaveOutPlayDevice::start(CaptureSink sink, void* context) {
    (void)sink;
    (void)context;
    if (state_ != kOpen && state_ != kClosed) {
        stop();  // started twice: hand back what is queued before its headers are reused
    }
    if (state_ != kOpen || !thread_->device()->allocateBlock()) {
        return -1;  // stays Open when out of memory: a later start may succeed
    }
    become(kPlaying, GetTickCount());
    return 0;
}

void WaveOutPlayDevice::stop() {
    if (thread_ == nullptr) {
        return;
    }
    // A reopen under way ends; what it opened stays open.
    if (thread_->run(WaveOutThread::kReset, kCloseWaitMs) && thread_->device() != nullptr) {
        become(kOpen, GetTickCount());
    } else {
        letGo(0);  // the device did not answer the reset and was let go
    }
}

void WaveOutPlayDevice::close() {
    if (thread_ == nullptr) {
        return;
    }
    const DWORD begun = GetTickCount();
    if (thread_->run(WaveOutThread::kClose, kCloseWaitMs)) {
        letGo(remainingOf(kCloseWaitMs, begun));  // it ends at once: nothing is left running
    } else {
        letGo(0);  // left to its thread, which closes the device once it answers
    }
}

void WaveOutPlayDevice::letGo(DWORD milliseconds) {
    if (thread_ != nullptr) {
        thread_->letGo(milliseconds);
        thread_ = nullptr;
    }
    become(kClosed, 0);
}

void WaveOutPlayDevice::become(State next, DWORD now) {
    switch (next) {
        case kClosed:
        case kOpen:
            break;
        case kPlaying:
            if (state_ == kTrial) {
                // It plays: the ring is the device's again, with what the device holds.
                writeIndex_ = trialWriteIndex_;
            } else {
                OpenedWaveOut& device = *thread_->device();
                writeIndex_ = 0;
                device.finished.store(0, std::memory_order_relaxed);
                device.resetting.store(false, std::memory_order_relaxed);
                pace_.start(device.format.nAvgBytesPerSec, kSlotBytes, now);
            }
            break;
        case kLost:
            if (state_ == kPlaying) {
                // What the device held in flight is paced from its last progress, as if it had
                // been playing all along: the time the stall took is made up.
                OpenedWaveOut& device = *thread_->device();
                const std::int32_t done = device.finished.load(std::memory_order_acquire);
                pace_.lose(done, now);
                for (std::int32_t i = done; i != writeIndex_; i = nextSlot(i)) {
                    pace_.take(i, device.block->headers[i].dwBufferLength, now);
                }
            } else {
                pace_.loseAgain(now);
            }
            thread_->post(WaveOutThread::kReopen);  // the device is the thread's from here
            break;
        case kTrial:
            trialWriteIndex_ = 0;
            thread_->device()->finished.store(0, std::memory_order_relaxed);
            pace_.beginTrial(now);
            break;
    }
    state_ = next;
}

void WaveOutPlayDevice::watch(DWORD now) {
    switch (state_) {
        case kPlaying: {
            const OpenedWaveOut& device = *thread_->device();
            if (!pace_.answers(device.finished.load(std::memory_order_acquire), writeIndex_,
                               OpenedWaveOut::anyFinishedTick.load(std::memory_order_relaxed),
                               now)) {
                become(kLost, now);
            }
            break;
        }
        case kLost:
            pace_.release(writeIndex_, now);
            if (thread_->finished() && thread_->device() != nullptr) {
                become(kTrial, now);
            }
            break;
        case kTrial: {
            pace_.release(writeIndex_, now);
            const OpenedWaveOut& device = *thread_->device();
            if (!pace_.answers(device.finished.load(std::memory_order_acquire), trialWriteIndex_,
                               OpenedWaveOut::anyFinishedTick.load(std::memory_order_relaxed),
                               now)) {
                become(kLost, now);
            } else if (pace_.trialPassed(now)) {
                become(kPlaying, now);
            }
            break;
        }
        case kClosed:
        case kOpen:
            break;
    }
}

std::int32_t WaveOutPlayDevice::playData(const void* data, std::int32_t bytes) {
    if (state_ == kClosed || state_ == kOpen) {
        return -1;
    }
    if (data == NULL && bytes > 0) {
        return -1;
    }
    if (bytes > 0) {
        watch(GetTickCount());
    }
    const char* source = static_cast<const char*>(data);
    std::int32_t remaining = bytes;
    std::int32_t taken = 0;
    while (remaining > 0) {
        const std::int32_t next = nextSlot(writeIndex_);
        const std::int32_t done = state_ == kPlaying
                                      ? thread_->device()->finished.load(std::memory_order_acquire)
                                      : pace_.done();
        if (next == done) {
            break;  // ring full; never wait
        }
        const std::int32_t n = remaining < kSlotBytes ? remaining : kSlotBytes;
        const std::uint32_t length = static_cast<std::uint32_t>(n);
        if (state_ == kPlaying) {
            if (!queue(*thread_->device(), writeIndex_, source + taken, n)) {
                const DWORD now = GetTickCount();
                become(kLost, now);
                pace_.take(writeIndex_, length, now);  // the refused block, at real-time rate
            }
        } else {
            pace_.take(writeIndex_, length, GetTickCount());
            // On trial, the device plays what it has room for; the ring keeps the clock's pace.
            if (state_ == kTrial) {
                OpenedWaveOut& device = *thread_->device();
                if (nextSlot(trialWriteIndex_) != device.finished.load(std::memory_order_acquire)) {
                    if (queue(device, trialWriteIndex_, source + taken, n)) {
                        trialWriteIndex_ = nextSlot(trialWriteIndex_);
                    } else {
                        become(kLost, GetTickCount());
                    }
                }
            }
        }
        writeIndex_ = next;
        remaining -= n;
        taken += n;
    }
    return remaining <= 0 ? bytes : 0;
}

bool WaveOutPlayDevice::queue(OpenedWaveOut& device, std::int32_t index, const char* data,
                              std::int32_t n) {
    WAVEHDR* header = &device.block->headers[index];
    if ((header->dwFlags & WHDR_PREPARED) != 0) {
        waveOutUnprepareHeader(device.waveOut, header, sizeof(WAVEHDR));
    }
    std::memcpy(header->lpData, data, static_cast<std::size_t>(n));
    header->dwBufferLength = static_cast<DWORD>(n);
    return waveOutPrepareHeader(device.waveOut, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR &&
           waveOutWrite(device.waveOut, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
}
