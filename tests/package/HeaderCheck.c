/* A host's first contact with the library, in plain C89 (and compiled again as C99 and C++17):
 * the header builds pedantically, its declarations link against the shared library with C
 * linkage, and the documented results hold for the handles a caller may get wrong. */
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

    memset(block, 0, sizeof block);

    expect(QZVAudioPlay_init(NULL, 2, 44100, 16) == -1, "play init, NULL handle");
    expect(QZVAudioPlay_playData(NULL, block, 64) == -1, "play data, NULL handle");
    expect(QZVAudioPlay_deinit(NULL) == -1, "play deinit, NULL handle");
    expect(QZVAudioCapture_init(NULL, 1, 16000, 16, callback, NULL) == -1,
           "capture init, NULL handle");
    expect(QZVAudioCapture_getData(NULL, block, 64) == -1, "capture getData, NULL handle");
    expect(QZVAudioCapture_deinit(NULL) == -1, "capture deinit, NULL handle");
    expect(QZVAudioPlay_destroy(NULL) == 0, "play destroy, NULL handle");
    expect(QZVAudioCapture_destroy(NULL) == 0, "capture destroy, NULL handle");

    play = QZVAudioPlay_create();
    capture = QZVAudioCapture_create();
    expect(play != NULL && capture != NULL, "create");
    expect(QZVAudioPlay_playData(play, block, 64) == -1, "play data before init");
    expect(QZVAudioCapture_getData(capture, block, 64) == -1, "capture getData");
    /* Either destroy name takes either kind of handle. */
    expect(QZVAudioCapture_destroy(play) == 0, "playback handle through capture destroy");
    expect(QZVAudioPlay_destroy(capture) == 0, "capture handle through playback destroy");

    if (failures == 0) {
        printf("qzvaudio %d.%d.%d: header and exports agree\n", QZVAUDIO_VERSION_MAJOR,
               QZVAUDIO_VERSION_MINOR, QZVAUDIO_VERSION_PATCH);
    }
    return failures == 0 ? 0 : 1;
}
