/* The public header as a C89 program sees it (built with -std=c89 -pedantic-errors): every
 * export has the declared type, and the NULL-handle conventions hold from C. */
#include "qzvaudio.h"

#include <stddef.h>

int main(void) {
    QZVAudioPlay* (*playCreate)(void) = QZVAudioPlay_create;
    int32_t (*playInit)(QZVAudioPlay*, int32_t, int32_t, int32_t) = QZVAudioPlay_init;
    int32_t (*playData)(QZVAudioPlay*, const void*, int32_t) = QZVAudioPlay_playData;
    int32_t (*playDeinit)(QZVAudioPlay*) = QZVAudioPlay_deinit;
    int32_t (*playDestroy)(void*) = QZVAudioPlay_destroy;
    int32_t (*captureDestroy)(void*) = QZVAudioCapture_destroy;
    static const char bytes[16];
    int failures = 0;

    /* Capture: type-checked here, called by the capture tests. */
    (void)sizeof(QZVAudioCapture_create());
    (void)sizeof(QZVAudioCapture_init(NULL, 1, 8000, 16, (QZVAudioCaptureCallback)NULL, NULL));
    (void)sizeof(QZVAudioCapture_getData(NULL, NULL, 0));
    (void)sizeof(QZVAudioCapture_deinit(NULL));

    failures += playCreate == NULL;
    failures += playInit(NULL, 2, 44100, 16) != -1;
    failures += playData(NULL, bytes, 16) != -1;
    failures += playDeinit(NULL) != -1;
    failures += playDestroy(NULL) != 0;
    failures += captureDestroy(NULL) != 0;
    return failures;
}
