// The one destroy function behind both destroy names: it deletes a handle of either kind
// through the virtual destructor every handle begins with.
#include "qzvaudio.h"

#include "device/AudioHandle.h"

extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_destroy(void* handle) {
    auto* object = static_cast<AudioHandle*>(handle);
    try {
        if (object != nullptr && object->stopAfterOwnCallback()) {
            return -1;  // from within its own callback: it stops once the callback returns
        }
        delete object;
    } catch (...) {
        // Destructors do not throw; nothing can be reported from here anyway.
    }
    return 0;
}

// Same function, same address.
extern "C" QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_destroy(void* handle)
    __attribute__((alias("QZVAudioCapture_destroy")));
