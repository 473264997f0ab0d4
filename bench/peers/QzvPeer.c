/* The same workloads through the library's exports, as a host would use them: pushes of 4096
   bytes with a sleep of SLEEP_MS whenever the ring is full, or a counting capture callback. */
#include <qzvaudio.h>
#include <stdatomic.h>

#include "PeerWorkload.h"

#define QZV_PEER_PIECE 4096

static atomic_uint captured; /* worker writes, main thread reads */

static void countCaptured(void* userData, const void* data, uint32_t bytes) {
    (void)userData;
    (void)data;
    atomic_fetch_add_explicit(&captured, bytes, memory_order_relaxed);
}

static int play(double seconds, long sleepMs) {
    static short piece[QZV_PEER_PIECE / 2];
    long total = (long)(seconds * PEER_RATE), at = 0;
    QZVAudioPlay* handle = QZVAudioPlay_create();
    if (handle == NULL || QZVAudioPlay_init(handle, PEER_CHANNELS, PEER_RATE, 16) != 0) {
        QZVAudioPlay_destroy(handle);
        return 1;
    }
    peerToneFrames(at, piece, QZV_PEER_PIECE / PEER_FRAME_BYTES);
    while (at < total) {
        if (QZVAudioPlay_playData(handle, (const char*)piece, QZV_PEER_PIECE) != QZV_PEER_PIECE) {
            peerSleepMs(sleepMs);
            continue;
        }
        at += QZV_PEER_PIECE / PEER_FRAME_BYTES;
        peerToneFrames(at, piece, QZV_PEER_PIECE / PEER_FRAME_BYTES);
    }
    /* What is still queued plays before deinit drops it: the ring and ALSA's buffer. */
    peerSleepMs(250);
    QZVAudioPlay_deinit(handle);
    QZVAudioPlay_destroy(handle);
    return 0;
}

static int capture(double seconds) {
    uint32_t total = (uint32_t)(seconds * PEER_RATE) * PEER_FRAME_BYTES;
    long waited;
    int failed = 0;
    QZVAudioCapture* handle = QZVAudioCapture_create();
    if (handle == NULL) {
        return 1;
    }
    QZVAudioCapture_init(handle, PEER_CHANNELS, PEER_RATE, 16, countCaptured, NULL);
    /* Gives up after three times the audio and two seconds more: no device delivers. */
    for (waited = 0; atomic_load_explicit(&captured, memory_order_relaxed) < total; waited += 50) {
        if (waited > seconds * 3000 + 2000) {
            failed = 1;
            break;
        }
        peerSleepMs(50);
    }
    QZVAudioCapture_deinit(handle);
    QZVAudioCapture_destroy(handle);
    return failed;
}

int main(int argc, char** argv) {
    double seconds = peerSeconds(argc, argv, "play SECONDS SLEEP_MS | capture SECONDS");
    peerMakeTone();
    if (strcmp(argv[1], "play") == 0) {
        return play(seconds, argc > 3 ? atol(argv[3]) : 23);
    }
    return capture(seconds);
}
