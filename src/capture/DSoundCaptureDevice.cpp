#include "capture/DSoundCaptureDevice.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "capture/CaptureGeometry.h"
#include "capture/CaptureObjectsCall.h"
#include "device/ModuleReference.h"
#include "device/OpenWait.h"

namespace {

// Input in the worker's message queue would also end its wait (there is none here).
constexpr DWORD kWakeMask =
    QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
static_assert(kWakeMask == 0xBF, "the wake mask of every input kind");

constexpr DWORD kSilentMs = 1000;

// How long the caller's thread waits for the capture objects to be stopped and released before
// it leaves the call to its thread: a deinit returns within about a second. Their creation is
// waited for as long as any open (qzv::kOpenWaitMs).
constexpr DWORD kReleaseWaitMs = 1000;

}  // namespace

DSoundCaptureDevice::DSoundCaptureDevice() {
    notifyEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CoInitialize(nullptr);
}

DSoundCaptureDevice::~DSoundCaptureDevice() {
    close();
    if (unreleased_ != nullptr) {
        // Still no thread to release them on: they are let go as they are, not released here.
        unreleased_->forget();
        unreleased_->release();
        unreleased_ = nullptr;
    }
    if (notifyEvent_ != nullptr) {
        CloseHandle(notifyEvent_);
        notifyEvent_ = nullptr;
    }
}

std::int32_t DSoundCaptureDevice::open(std::int32_t channels, std::int32_t samplesPerSec,
                                       std::int32_t bitsPerSample) {
    channels_ = channels;
    samplesPerSec_ = samplesPerSec;
    bitsPerSample_ = bitsPerSample;
    bufferBytes_ = 0;
    chunkBytes_ = 0;

    format_ = qzv::buildCaptureFormat(channels, samplesPerSec, bitsPerSample);
    const std::uint32_t chunkBytes = qzv::captureChunkBytes(format_);
    if (chunkBytes == 0) {
        return -1;  // no whole frame fits a chunk: there is nothing to capture into
    }
    // DirectSoundCaptureCreate onwards may not return while the device or the audio service
    // does not answer: the steps run as one call on a thread of their own, waited for only so
    // long.
    CaptureObjectsCall* call = CaptureObjectsCall::toCreate(format_, chunkBytes, notifyEvent_);
    if (call == nullptr) {
        return -1;
    }
    if (!runCall(call, qzv::kOpenWaitMs)) {
        if (call->started()) {
            leaveCreation(call);
        } else {
            call->release();  // no thread: nothing was made, as for a device that is absent
        }
        return -1;
    }
    const CaptureObjectsCall::Objects made = call->takeObjects();
    const std::int32_t status = call->status();
    call->release();
    capture_ = made.capture;
    captureBuffer_ = made.buffer;
    notify_ = made.notify;
    if (capture_ != nullptr) {
        chunkBytes_ = chunkBytes;
        bufferBytes_ = qzv::captureBufferBytes(chunkBytes);
    }
    readOffset_ = 0;
    return status;
}

std::int32_t DSoundCaptureDevice::start(CaptureSink sink, void* context) {
    if (thread_ != nullptr) {
        stop();  // one worker at a time: the old one is joined first
    }
    sink_.store(sink, std::memory_order_release);
    sinkContext_.store(context, std::memory_order_release);
    stopRequested_.store(0, std::memory_order_release);
    if (notifyEvent_ != nullptr) {
        ResetEvent(notifyEvent_);  // the last stop's wake-up is not a notification
    }
    thread_ = ModuleReference::createThread(workerEntry, this);
    return thread_ != nullptr ? 0 : -1;  // without a worker nothing would ever be delivered
}

void DSoundCaptureDevice::stop() {
    if (stopRequested_.load(std::memory_order_acquire) == 0) {
        sink_.store(nullptr, std::memory_order_release);
        sinkContext_.store(nullptr, std::memory_order_release);
        stopRequested_.store(1, std::memory_order_release);
        // Ends the worker's wait now instead of at its time-out: it sees the stop as soon as
        // it wakes, and with the sink already cleared it calls nobody on the way out.
        if (notifyEvent_ != nullptr) {
            SetEvent(notifyEvent_);
        }
    }
    if (onWorkerThread()) {
        return;  // the worker cannot wait for itself; it leaves once its sink returns
    }
    if (thread_ != nullptr) {
        // The worker answers a stop at once: it waits on the device only through calls it
        // gives up when asked to stop. Only a callback in progress holds it.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        workerThreadId_.store(0, std::memory_order_release);
    }
    if (leftCreation_ != nullptr) {
        leaveCreation(leftCreation_);  // one the worker gave up as it stopped
        leftCreation_ = nullptr;
    }
}

void DSoundCaptureDevice::close() {
    stop();
    if (onWorkerThread()) {
        return;  // the worker is still inside drain with the buffer locked
    }
    releaseObjects();
}

std::int32_t DSoundCaptureDevice::getData(void* buffer, std::int32_t bytes) {
    (void)buffer;
    (void)bytes;
    return -1;
}

bool DSoundCaptureDevice::onWorkerThread() const {
    const DWORD worker = workerThreadId_.load(std::memory_order_acquire);
    return worker != 0 && worker == GetCurrentThreadId();
}

DWORD WINAPI DSoundCaptureDevice::workerEntry(LPVOID parameter) {
    if (parameter == nullptr) {
        return static_cast<DWORD>(-1);
    }
    return static_cast<DWORD>(static_cast<DSoundCaptureDevice*>(parameter)->runLoop());
}

std::int32_t DSoundCaptureDevice::runLoop() {
    workerThreadId_.store(GetCurrentThreadId(), std::memory_order_release);
    DWORD last = GetTickCount();
    while (stopRequested_.load(std::memory_order_acquire) == 0) {
        const DWORD r = waitForNotification();
        if (stopRequested_.load(std::memory_order_acquire) != 0) {
            break;
        }
        if (r == WAIT_OBJECT_0) {
            drain();
        } else if (r == WAIT_TIMEOUT && GetTickCount() - last >= kSilentMs) {
            last = GetTickCount();
            restart();
        }
    }
    return 0;
}

DWORD DSoundCaptureDevice::waitForNotification() {
    if (notifyEvent_ != nullptr) {
        const DWORD r = MsgWaitForMultipleObjects(1, &notifyEvent_, FALSE, kSilentMs, kWakeMask);
        if (r != WAIT_FAILED) {
            return r;
        }
    }
    // No event, or a wait that fails at once: wait out the time-out on nothing, so the loop
    // does not spin and the watchdog still runs.
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, kSilentMs, kWakeMask);
}

std::int32_t DSoundCaptureDevice::drain() {
    if (captureBuffer_ == nullptr) {
        return -1;
    }
    DWORD capturePosition = 0;
    DWORD readPosition = 0;
    if (FAILED(captureBuffer_->GetCurrentPosition(&capturePosition, &readPosition))) {
        return -1;
    }
    const std::uint32_t lockable =
        qzv::lockableBytes(readPosition, readOffset_, bufferBytes_, chunkBytes_);
    if (lockable == 0) {
        return -1;
    }
    LPVOID firstPiece = nullptr;
    LPVOID secondPiece = nullptr;
    DWORD firstLength = 0;
    DWORD secondLength = 0;
    if (FAILED(captureBuffer_->Lock(readOffset_, lockable, &firstPiece, &firstLength, &secondPiece,
                                    &secondLength, 0))) {
        return -1;
    }
    deliver(firstPiece, firstLength);
    readOffset_ = qzv::advanceReadOffset(readOffset_, firstLength, bufferBytes_);
    if (secondPiece != nullptr) {
        deliver(secondPiece, secondLength);
        readOffset_ = qzv::advanceReadOffset(readOffset_, secondLength, bufferBytes_);
    }
    captureBuffer_->Unlock(firstPiece, firstLength, secondPiece, secondLength);
    return 0;
}

void DSoundCaptureDevice::deliver(const void* data, std::uint32_t bytes) {
    const CaptureSink sink = sink_.load(std::memory_order_acquire);
    if (sink != nullptr) {
        sink(data, bytes, sinkContext_.load(std::memory_order_acquire));
    }
}

std::int32_t DSoundCaptureDevice::releaseObjects() {
    readOffset_ = 0;
    if (unreleased_ != nullptr && !onWorkerThread()) {
        CaptureObjectsCall* kept = unreleased_;  // an earlier release that had no thread
        unreleased_ = nullptr;
        if (!runCall(kept, kReleaseWaitMs) && !kept->started()) {
            unreleased_ = kept;
        } else {
            kept->release();
        }
    }
    if (notify_ == nullptr && captureBuffer_ == nullptr && capture_ == nullptr) {
        return 0;
    }
    // Stop and Release may not return while the device or the audio service does not answer:
    // the call owns the objects from here on and releases them in the usual order, notify,
    // buffer, device.
    const CaptureObjectsCall::Objects objects = {capture_, captureBuffer_, notify_};
    CaptureObjectsCall* call = CaptureObjectsCall::toRelease(objects);
    if (call == nullptr) {
        return -1;  // no memory for the call: the objects stay, and go with the next release
    }
    notify_ = nullptr;
    captureBuffer_ = nullptr;
    capture_ = nullptr;
    // Done or left to its thread, which ends it; never made on this thread, which the call
    // might not leave.
    if (!runCall(call, kReleaseWaitMs) && !call->started()) {
        if (onWorkerThread()) {
            const CaptureObjectsCall::Objects kept = call->takeObjects();
            call->release();
            capture_ = kept.capture;
            captureBuffer_ = kept.buffer;
            notify_ = kept.notify;
            return -1;  // the device is silent: they stay its own until the next silent second
        }
        keepUnreleased(call);
        return 0;
    }
    call->release();
    return 0;
}

void DSoundCaptureDevice::keepUnreleased(CaptureObjectsCall* call) {
    if (unreleased_ != nullptr) {
        unreleased_->forget();  // one kept release at a time: the older one is let go as it is
        unreleased_->release();
    }
    call->adoptEvent(notifyEvent_);
    notifyEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    unreleased_ = call;
}

void DSoundCaptureDevice::restart() {
    // Objects that could not be released stay, and are not opened over.
    if (releaseObjects() == 0 && stopRequested_.load(std::memory_order_acquire) == 0) {
        open(channels_, samplesPerSec_, bitsPerSample_);
    }
}

bool DSoundCaptureDevice::runCall(CaptureObjectsCall* call, DWORD milliseconds) {
    if (!onWorkerThread()) {
        return call->runWithin(milliseconds);
    }
    // The worker waits as long as the call takes, but no longer than until it is asked to stop.
    if (!call->start()) {
        return false;  // no thread: not made here either, as on the caller's thread
    }
    while (!call->waitOr(notifyEvent_)) {
        if (stopRequested_.load(std::memory_order_acquire) != 0) {
            return call->abandon();
        }
    }
    return true;
}

void DSoundCaptureDevice::leaveCreation(CaptureObjectsCall* call) {
    if (onWorkerThread()) {
        // The event belongs to the caller's side until the worker has been joined.
        leftCreation_ = call;
        return;
    }
    // What the creation makes may signal the event until the call releases it: the call takes
    // the event with it, and the device goes on with a new one.
    call->adoptEvent(notifyEvent_);
    notifyEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    call->release();
}
