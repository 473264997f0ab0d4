#include "capture/QZVAudioCapture.h"

#include <new>

#include "capture/DSoundCaptureDevice.h"

QZVAudioCapture::QZVAudioCapture() : device(new (std::nothrow) DSoundCaptureDevice()) {}

QZVAudioCapture::~QZVAudioCapture() {
    if (device != nullptr) {
        device->close();
        delete device;
        device = nullptr;
    }
    callback.store(nullptr, std::memory_order_release);
    userData.store(nullptr, std::memory_order_release);
}

void QZVAudioCapture::forwardCapturedData(const void* data, std::uint32_t bytes, void* context) {
    if (context == nullptr) {
        return;
    }
    auto* handle = static_cast<QZVAudioCapture*>(context);
    const QZVAudioCaptureCallback callback = handle->callback.load(std::memory_order_acquire);
    if (callback == nullptr) {
        return;
    }
    handle->callbackThread_.store(GetCurrentThreadId(), std::memory_order_release);
    callback(handle->userData.load(std::memory_order_acquire), data, bytes);
    handle->callbackThread_.store(0, std::memory_order_release);
    if (handle->stopAfterCallback_.exchange(false, std::memory_order_acq_rel)) {
        // Every later piece is dropped, the rest of this region too; on the worker, stop only
        // raises the flag, and a later deinit or destroy from another thread joins it.
        handle->callback.store(nullptr, std::memory_order_release);
        handle->userData.store(nullptr, std::memory_order_release);
        handle->device->stop();
    }
}
