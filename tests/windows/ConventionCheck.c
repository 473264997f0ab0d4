/* A host whose compiler makes __stdcall the default (MSVC /Gz; -mrtd here), compiled once per
 * case. The header's declarations and its run-time loading pointer types keep the library's
 * convention, so calls through them are right; a callback or pointer of another convention is
 * refused where it meets the header's types.
 *   CONVENTION_CASE 0: the header's pointer types, the callback declared QZVAUDIO_CALL  compiles
 *   CONVENTION_CASE 1: a callback of the host's default convention, passed to init     refused
 *   CONVENTION_CASE 2: a __stdcall pointer of the host's own to an export              refused */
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
typedef int32_t(__stdcall* HostPlayInitFn)(QZVAudioPlay*, int32_t, int32_t, int32_t);
#else
typedef PFN_QZVAudioPlay_init HostPlayInitFn;
#endif

/* The pointers a host that loads the library at run time keeps, one per export, set here from
 * the declarations so that each one's convention is checked. */
int hostCalls(void) {
    PFN_QZVAudioCapture_create captureCreate = QZVAudioCapture_create;
    PFN_QZVAudioCapture_init captureInit = QZVAudioCapture_init;
    PFN_QZVAudioCapture_getData captureGetData = QZVAudioCapture_getData;
    PFN_QZVAudioCapture_deinit captureDeinit = QZVAudioCapture_deinit;
    PFN_QZVAudioCapture_destroy captureDestroy = QZVAudioCapture_destroy;
    PFN_QZVAudioPlay_create playCreate = QZVAudioPlay_create;
    HostPlayInitFn playInit = QZVAudioPlay_init;
    PFN_QZVAudioPlay_playData playData = QZVAudioPlay_playData;
    PFN_QZVAudioPlay_deinit playDeinit = QZVAudioPlay_deinit;
    PFN_QZVAudioPlay_destroy playDestroy = QZVAudioPlay_destroy;
    QZVAudioCapture* capture = captureCreate();
    QZVAudioPlay* play = playCreate();
    int32_t sum = captureInit(capture, 1, 8000, 16, onCaptured, NULL) +
                  captureGetData(capture, NULL, 0) + captureDeinit(capture) +
                  playInit(play, 2, 8000, 16) + playData(play, NULL, 0) + playDeinit(play);
    return (int)(sum + captureDestroy(capture) + playDestroy(play));
}
