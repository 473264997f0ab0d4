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

bool QZVAudioCapture::requestStopFromOwnWorker() {
    if (device == nullptr || !device->onWorkerThread()) {
        return false;
    }
    callback.store(nullptr, std::memory_order_release);
    userData.store(nullptr, std::memory_order_release);
    device->stop();
    return true;
}

void QZVAudioCapture::forwardCapturedData(const void* data, std::uint32_t bytes, void* context) {
    if (context == nullptr) {
        return;
    }
    auto* handle = static_cast<QZVAudioCapture*>(context);
    const QZVAudioCaptureCallback callback = handle->callback.load(std::memory_order_acquire);
    if (callback != nullptr) {
        callback(handle->userData.load(std::memory_order_acquire), data, bytes);
    }
}
