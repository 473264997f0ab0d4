/*
 * A full-duplex host: what the default capture device hears, it plays on the default output,
 * 44.1 kHz 16-bit stereo, for SECONDS (10 unless given), then says how much it echoed.
 *
 *   cc -std=c99 -o echo echo.c $(pkg-config --cflags --libs qzvaudio)
 *   ./echo [SECONDS [PREFILL_BYTES]]
 *
 * The capture callback pushes each captured piece to the playback handle itself: playData
 * never waits and takes no lock, so it may be called there, and while capture runs the callback
 * is the only caller of the playback handle (one thread at a time per handle: the main thread
 * uses it only before capture starts and after its deinit has returned).
 *
 * Captured audio comes a call at a time, one to three chunks of 1600 bytes (9 to 27 ms) and
 * more after a late wake-up, while the output plays continuously: an echo that pushes only what
 * it has just captured runs dry between two calls and breaks. So the first call pushes
 * PREFILL_BYTES of silence (8192 unless given: 46 ms, two of the ring's blocks) ahead of the
 * first piece, and the output then stays that far ahead of capture: the echo's delay is the
 * prefill plus the two devices' own. Exit 1 when a device would not open or nothing was echoed.
 */
#define _POSIX_C_SOURCE 200809L

#include <qzvaudio.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kRate = 44100, kChannels = 2, kBits = 16, kBlock = 4096 };

/* Touched only by the capture worker while capture runs; read once deinit has returned. */
struct Echo {
    QZVAudioPlay* play;
    int32_t prefill;
    int started;
    unsigned long echoed, dropped, calls;
};

/* Pushes bytes a block at a time. A full ring (0) drops the rest of this piece: waiting here
 * would hold up the capture worker, and the output is then a whole ring ahead anyway. */
static void push(struct Echo* echo, const char* bytes, uint32_t count) {
    while (count > 0) {
        int32_t piece = count < kBlock ? (int32_t)count : kBlock;
        if (QZVAudioPlay_playData(echo->play, bytes, piece) != piece) {
            echo->dropped += count;
            return;
        }
        echo->echoed += (unsigned long)piece;
        bytes += piece;
        count -= (uint32_t)piece;
    }
}

static void QZVAUDIO_CALL onCaptured(void* userData, const void* data, uint32_t bytes) {
    static const char silence[kBlock]; /* 16-bit silence is zero */
    struct Echo* echo = (struct Echo*)userData;
    ++echo->calls;
    if (!echo->started) {
        int32_t left = echo->prefill;
        while (left > 0) {
            int32_t piece = left < kBlock ? left : kBlock;
            QZVAudioPlay_playData(echo->play, silence, piece);
            left -= piece;
        }
        echo->started = 1;
    }
    push(echo, (const char*)data, bytes);
}

int main(int argc, char** argv) {
    long seconds = argc > 1 ? strtol(argv[1], NULL, 10) : 10;
    long prefill = argc > 2 ? strtol(argv[2], NULL, 10) : 2 * kBlock;
    struct timespec run;
    struct Echo echo;
    QZVAudioCapture* capture;
    int status = 0;

    if (seconds < 1 || prefill < 0 || prefill > 7 * kBlock) {
        fprintf(stderr, "usage: %s [SECONDS [PREFILL_BYTES, at most 28672]]\n", argv[0]);
        return 2;
    }
    memset(&echo, 0, sizeof echo);
    echo.prefill = (int32_t)(prefill / 4 * 4); /* whole frames */
    echo.play = QZVAudioPlay_create();
    capture = QZVAudioCapture_create();
    if (echo.play == NULL || capture == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    if (QZVAudioPlay_init(echo.play, kChannels, kRate, kBits) != 0) {
        printf("echo: no output device could be opened\n");
        status = 1;
    } else if (QZVAudioCapture_init(capture, kChannels, kRate, kBits, onCaptured, &echo) != 0) {
        fprintf(stderr, "QZVAudioCapture_init failed\n");
        status = 1;
    } else {
        run.tv_sec = seconds;
        run.tv_nsec = 0;
        nanosleep(&run, NULL);
        /* Once deinit returns, the callback has run for the last time: echo is ours again. */
        QZVAudioCapture_deinit(capture);
        printf("echo: %lu bytes echoed in %lu calls, %lu dropped on a full ring, prefill %ld\n",
               echo.echoed, echo.calls, echo.dropped, (long)echo.prefill);
        if (echo.echoed == 0) {
            printf("echo: no capture device delivered audio\n");
            status = 1;
        }
    }
    QZVAudioCapture_destroy(capture);
    QZVAudioPlay_destroy(echo.play); /* drops the last prefill's worth still queued */
    return status;
}
