/* The same workloads through the library's exports, as a host would use them: pushes of 4096
   bytes with a sleep of STYLE milliseconds (default 23) once every handle's ring is full, or a
   counting capture callback. */
#include <qzvaudio.h>
#include <stdatomic.h>

#include "PeerWorkload.h"

typedef struct QzvStream {
    QZVAudioPlay* play;
    QZVAudioCapture* capture;
    atomic_long captured; /* frames: the worker writes, the main thread reads */
} QzvStream;

static void QZVAUDIO_CALL countCaptured(void* userData, const void* data, uint32_t bytes) {
    (void)data;
    atomic_fetch_add_explicit(&((QzvStream*)userData)->captured, (long)(bytes / PEER_FRAME_BYTES),
                              memory_order_relaxed);
}

static int begin(int capture, const char* style, long* fullSleepMs) {
    (void)capture;
    if (style != NULL) {
        *fullSleepMs = atol(style);
    }
    return *fullSleepMs > 0 ? 0 : 1;
}

static void* openHandle(int capture, long frames) {
    QzvStream* s = (QzvStream*)calloc(1, sizeof *s);
    (void)frames;
    if (s == NULL) {
        return NULL;
    }
    if (capture) {
        /* A capture handle opens its device in the background: it fails by never calling. */
        s->capture = QZVAudioCapture_create();
        if (s->capture != NULL) {
            QZVAudioCapture_init(s->capture, PEER_CHANNELS, PEER_RATE, 16, countCaptured, s);
            return s;
        }
    } else {
        s->play = QZVAudioPlay_create();
        if (s->play != NULL && QZVAudioPlay_init(s->play, PEER_CHANNELS, PEER_RATE, 16) == 0) {
            return s;
        }
        QZVAudioPlay_destroy(s->play);
    }
    free(s);
    return NULL;
}

static int push(void* stream, const short* block) {
    const int32_t bytes = PEER_PLAY_FRAMES * PEER_FRAME_BYTES;
    return QZVAudioPlay_playData(((QzvStream*)stream)->play, (const char*)block, bytes) == bytes;
}

static long captured(void* stream) {
    return atomic_load_explicit(&((QzvStream*)stream)->captured, memory_order_relaxed);
}

static void closeHandle(void* stream, int capture) {
    QzvStream* s = (QzvStream*)stream;
    if (capture) {
        QZVAudioCapture_deinit(s->capture);
        QZVAudioCapture_destroy(s->capture);
    } else {
        QZVAudioPlay_deinit(s->play);
        QZVAudioPlay_destroy(s->play);
    }
    free(s);
}

int main(int argc, char** argv) {
    static const PeerOps ops = {.style = "the host's sleep in ms once every ring is full (23)",
                                .begin = begin,
                                .drainMs = 250, /* the ring and the device's buffer */
                                .open = openHandle,
                                .write = push,
                                .done = captured,
                                .close = closeHandle};
    return peerMain(argc, argv, &ops);
}
