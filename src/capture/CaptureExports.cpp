// The five capture exports, thin entries onto QZVAudioCapture. Destroy is the shared entry.
#include "qzvaudio.h"

#include <new>

#include "capture/QZVAudioCapture.h"
#include "device/ExportGuard.h"

extern "C" QZVAUDIO_API QZVAudioCapture* QZVAUDIO_CALL QZVAudioCapture_create(void) {
    try {
        return new (std::nothrow) QZVAudioCapture();
    } catch (...) {
        return nullptr;
    }
}

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL
QZVAudioCapture_init(QZVAudioCapture* handle, int32_t channels, int32_t samplesPerSec,
                     int32_t bitsPerSample, QZVAudioCaptureCallback callback, void* userData) {
    return qzv::withDevice(handle, [&](AudioCaptureDevice& device) -> std::int32_t {
        if (handle->insideOwnCallback()) {
            return -1;  // from the handle's own callback: the old worker cannot be joined here
        }
        // The old worker is joined and its objects released before the new pair is stored.
        device.close();
        handle->userData.store(userData, std::memory_order_release);
        handle->callback.store(callback, std::memory_order_release);
        device.open(channels, samplesPerSec, bitsPerSample);
        return device.start(&QZVAudioCapture::forwardCapturedData, handle);
    });
}

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_getData(QZVAudioCapture* handle,
                                                                      void* buffer, int32_t bytes) {
    return qzv::withDevice(handle, [&](AudioCaptureDevice& device) -> std::int32_t {
        return device.getData(buffer, bytes);
    });
}

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_deinit(QZVAudioCapture* handle) {
    return qzv::withDevice(handle, [&](AudioCaptureDevice& device) -> std::int32_t {
        if (handle->stopAfterOwnCallback()) {
            return -1;
        }
        device.close();
        return 0;
    });
}
