// The five playback exports (the destroy entry lives in device/DestroyEntry.cpp): thin entries
// onto QZVAudioPlay that hold the C boundary.
#include "qzvaudio.h"

#include <new>

#include "device/ExportGuard.h"
#include "playback/QZVAudioPlay.h"

// NULL means the handle itself could not be allocated. A handle whose device allocation failed is
// still returned, and the other calls then answer -1 for it.
extern "C" QZVAUDIO_API QZVAudioPlay* QZVAUDIO_CALL QZVAudioPlay_create(void) {
    try {
        return new (std::nothrow) QZVAudioPlay();
    } catch (...) {
        return nullptr;
    }
}

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_init(QZVAudioPlay* handle,
                                                                int32_t channels,
                                                                int32_t samplesPerSec,
                                                                int32_t bitsPerSample) {
    return qzv::withDevice(handle, [&](AudioPlayDevice& device) {
        // The result can be dropped because open closes the old session first: a failed open
        // leaves none, and start answers -1 for that.
        device.open(channels, samplesPerSec, bitsPerSample);  // start tells whether it opened
        return device.start(nullptr, nullptr);
    });
}

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_playData(QZVAudioPlay* handle,
                                                                    const void* data,
                                                                    int32_t bytes) {
    // Answers bytes once all are taken, 0 when the ring fills first: 32768 bytes into an idle ring
    // queue seven 4096-byte slots and return 0.
    return qzv::withDevice(handle,
                           [&](AudioPlayDevice& device) { return device.playData(data, bytes); });
}

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_deinit(QZVAudioPlay* handle) {
    return qzv::withDevice(handle, [](AudioPlayDevice& device) {
        // Only the device is closed; the handle stays valid for another init.
        device.close();
        return 0;
    });
}
