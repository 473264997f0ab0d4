/* A host whose compiler makes __stdcall the default (MSVC /Gz; -mrtd here), compiled once per
 * case. The header's declarations keep the library's convention, so its calls and its own
 * pointers declared QZVAUDIO_CALL are right; a callback or pointer of another convention is
 * refused where it meets the header's types.
 *   CONVENTION_CASE 0: every pointer and the callback declared QZVAUDIO_CALL   compiles
 *   CONVENTION_CASE 1: a callback of the host's default convention             refused
 *   CONVENTION_CASE 2: a __stdcall pointer to an export                        refused */
#include "qzvaudio.h"

#include <stddef.h>

#if CONVENTION_CASE == 1
static void onCaptured(void* userData, const void* data, uint32_t bytes) {
#else
static void QZVAUDIO_CALL onCaptured(void* userData, const void* data, uint32_t bytes) {
#endif
    (void)userData;
    (void)data;
    (void)bytes;
}

#if CONVENTION_CASE == 2
#define HOST_CALL __stdcall
#else
#define HOST_CALL QZVAUDIO_CALL
#endif

/* The pointers a host that loads the library at run time keeps, one per export, set here from
 * the declarations so that each one's convention is checked. */
typedef QZVAudioCapture*(HOST_CALL* CaptureCreateFn)(void);
typedef int32_t(HOST_CALL* CaptureInitFn)(QZVAudioCapture*, int32_t, int32_t, int32_t,
                                          QZVAudioCaptureCallback, void*);
typedef int32_t(HOST_CALL* CaptureGetDataFn)(QZVAudioCapture*, void*, int32_t);
typedef int32_t(HOST_CALL* CaptureDeinitFn)(QZVAudioCapture*);
typedef QZVAudioPlay*(HOST_CALL* PlayCreateFn)(void);
typedef int32_t(HOST_CALL* PlayInitFn)(QZVAudioPlay*, int32_t, int32_t, int32_t);
typedef int32_t(HOST_CALL* PlayDataFn)(QZVAudioPlay*, const void*, int32_t);
typedef int32_t(HOST_CALL* PlayDeinitFn)(QZVAudioPlay*);
typedef int32_t(HOST_CALL* DestroyFn)(void*);

int hostCalls(void) {
    QZVAudioCaptureCallback callback = onCaptured;
    CaptureCreateFn captureCreate = QZVAudioCapture_create;
    CaptureInitFn captureInit = QZVAudioCapture_init;
    CaptureGetDataFn captureGetData = QZVAudioCapture_getData;
    CaptureDeinitFn captureDeinit = QZVAudioCapture_deinit;
    DestroyFn captureDestroy = QZVAudioCapture_destroy;
    PlayCreateFn playCreate = QZVAudioPlay_create;
    PlayInitFn playInit = QZVAudioPlay_init;
    PlayDataFn playData = QZVAudioPlay_playData;
    PlayDeinitFn playDeinit = QZVAudioPlay_deinit;
    DestroyFn playDestroy = QZVAudioPlay_destroy;
    QZVAudioCapture* capture = captureCreate();
    QZVAudioPlay* play = playCreate();
    int32_t sum = captureInit(capture, 1, 8000, 16, callback, NULL) +
                  captureGetData(capture, NULL, 0) + captureDeinit(capture) +
                  playInit(play, 2, 8000, 16) + playData(play, NULL, 0) + playDeinit(play);
    return (int)(sum + captureDestroy(capture) + playDestroy(play));
}
