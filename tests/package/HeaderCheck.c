/* A host's first contact with the library, in plain C89 (and compiled again as C99 and C++17):
 * the header builds pedantically, its declarations link against the shared library with C
 * linkage, each run-time loading pointer type is its function's own type (C++ refuses any other
 * conversion, C warns and -Werror refuses), and the documented results hold, called through
 * those pointers, for the handles a caller may get wrong. */
#include "qzvaudio.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void QZVAUDIO_CALL onCaptured(void* userData, const void* data, uint32_t bytes) {
    (void)userData;
    (void)data;
    (void)bytes;
}

int main(void) {
    unsigned char block[64];
    QZVAudioCaptureCallback callback = onCaptured;
    QZVAudioPlay* play;
    QZVAudioCapture* capture;
    PFN_QZVAudioCapture_create captureCreate = QZVAudioCapture_create;
    PFN_QZVAudioCapture_init captureInit = QZVAudioCapture_init;
    PFN_QZVAudioCapture_getData captureGetData = QZVAudioCapture_getData;
    PFN_QZVAudioCapture_deinit captureDeinit = QZVAudioCapture_deinit;
    PFN_QZVAudioCapture_destroy captureDestroy = QZVAudioCapture_destroy;
    PFN_QZVAudioPlay_create playCreate = QZVAudioPlay_create;
    PFN_QZVAudioPlay_init playInit = QZVAudioPlay_init;
    PFN_QZVAudioPlay_playData playData = QZVAudioPlay_playData;
    PFN_QZVAudioPlay_deinit playDeinit = QZVAudioPlay_deinit;
    PFN_QZVAudioPlay_destroy playDestroy = QZVAudioPlay_destroy;

    memset(block, 0, sizeof block);

    expect(playInit(NULL, 2, 44100, 16) == -1, "play init, NULL handle");
    expect(playData(NULL, block, 64) == -1, "play data, NULL handle");
    expect(playDeinit(NULL) == -1, "play deinit, NULL handle");
    expect(captureInit(NULL, 1, 16000, 16, callback, NULL) == -1, "capture init, NULL handle");
    expect(captureGetData(NULL, block, 64) == -1, "capture getData, NULL handle");
    expect(captureDeinit(NULL) == -1, "capture deinit, NULL handle");
    expect(playDestroy(NULL) == 0, "play destroy, NULL handle");
    expect(captureDestroy(NULL) == 0, "capture destroy, NULL handle");

    play = playCreate();
    capture = captureCreate();
    expect(play != NULL && capture != NULL, "create");
    expect(playData(play, block, 64) == -1, "play data before init");
    expect(captureGetData(capture, block, 64) == -1, "capture getData");
    /* Either destroy name takes either kind of handle. */
    expect(captureDestroy(play) == 0, "playback handle through capture destroy");
    expect(playDestroy(capture) == 0, "capture handle through playback destroy");

    if (failures == 0) {
        printf("qzvaudio %d.%d.%d: header and exports agree\n", QZVAUDIO_VERSION_MAJOR,
               QZVAUDIO_VERSION_MINOR, QZVAUDIO_VERSION_PATCH);
    }
    return failures == 0 ? 0 : 1;
}
