/*
 * Parses the command line, then drives the streams a PeerOps describes through playback or capture
 * from the calling thread. peerMain fills the shared tone table before the peer's begin, opens the
 * streams, runs playAll or captureAll, waits drainMs after a good playback, closes what it opened
 * and calls end. Both loops count frames per stream until all have reached the target, and poll
 * done when the peer has no write or read. A stream error or a spent sleep budget ends a loop with
 * 1, which becomes the exit status.
 */
#include "PeerWorkload.h"

#include <math.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

/* Left and right interleaved. Exactly 440 cycles fit in the table, so going from frame 44099 back
   to frame 0 makes no jump. After makeTone it is only read, so a callback on another thread can
   copy from it without a lock. */
static short peerTone[PEER_RATE * PEER_CHANNELS];

/* Fills the one second of a 440 Hz tone at -20 dBFS that the players loop. */
static void makeTone(void) {
    int i;
    for (i = 0; i < PEER_RATE; ++i) {
        short s = (short)(3276.0 * sin(2.0 * 3.14159265358979 * 440.0 * i / PEER_RATE));
        peerTone[2 * i] = s;
        peerTone[2 * i + 1] = s;
    }
}

void peerToneFrames(long at, short* out, long frames) {
    long i;
    for (i = 0; i < frames; ++i) {
        /* Wrapped per frame, since a block may cross the table's end: from frame 44032, 68 frames
           come from the end and the other 956 from the start. */
        long f = (at + i) % PEER_RATE;
        out[2 * i] = peerTone[2 * f];
        out[2 * i + 1] = peerTone[2 * f + 1];
    }
}

#ifdef _WIN32
void peerSleepMs(long ms) {
    Sleep((DWORD)ms);
}
#else
void peerSleepMs(long ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    /* 2500 ms becomes 2 s and 500,000,000 ns; nanosleep refuses a tv_nsec of a full second or
       more. */
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}
#endif

/* Volatile makes the compiler carry out each addition, even though the sum is not used here. */
volatile unsigned peerTouched;

void peerTouch(unsigned char byte) {
    peerTouched += byte;
}

/* A host that sleeps this long in all gives up: three times the audio and two seconds more,
   so a device that never takes or delivers ends the run as a failure instead of hanging it. */
static long sleepBudgetMs(long frames) {
    return frames * 3000L / PEER_RATE + 2000;
}

/* Round robin: each stream that can take its next block gets it; once none could, the host
   sleeps. Streams that feed themselves are only watched. Solo: only the first stream plays the
   tone, the others silence. */
static int playAll(const PeerOps* ops, void** streams, int n, long frames, long fullSleepMs,
                   int solo) {
    const long blockShorts = PEER_PLAY_FRAMES * PEER_CHANNELS;
    /* One block per stream, because streams advance at their own pace and a refused block must
       stay as it was for the next try. In solo the zeros from calloc are the other streams'
       silence. */
    short* blocks = (short*)calloc((size_t)(blockShorts * n), sizeof(short));
    long* at = (long*)calloc((size_t)n, sizeof(long));
    long slept = 0, budget = sleepBudgetMs(frames);
    int failed = blocks == NULL || at == NULL, left = 1, i;
    for (i = 0; !failed && i < (solo ? 1 : n); ++i) {
        peerToneFrames(0, blocks + blockShorts * i, PEER_PLAY_FRAMES);
    }
    while (!failed && left > 0) {
        int took = 0;
        left = 0;
        for (i = 0; i < n && !failed; ++i) {
            if (ops->write == NULL) {
                left += ops->done(streams[i]) < frames;
                continue;
            }
            if (at[i] >= frames) {
                continue;
            }
            switch (ops->write(streams[i], blocks + blockShorts * i)) {
                case 1:
                    /* Progress moves in whole blocks, so a stream can pass the target: 44100
                       frames take 44 blocks, which is 45056 frames. */
                    at[i] += PEER_PLAY_FRAMES;
                    if (!solo || i == 0) {
                        peerToneFrames(at[i], blocks + blockShorts * i, PEER_PLAY_FRAMES);
                    }
                    took = 1;
                    break;
                case 0:
                    break;
                default:
                    failed = 1;
            }
            left += at[i] < frames;
        }
        /* One accepted block is enough to go round again at once. Streams that feed themselves
           never set took, so watching them sleeps on every pass. */
        if (!failed && left > 0 && !took) {
            long ms = ops->write == NULL ? 50 : fullSleepMs;
            /* Only sleeps count towards the budget, summed over the whole run and not reset by
               progress; time spent blocked inside write is not included. */
            failed = slept > budget;
            peerSleepMs(ms);
            slept += ms;
        }
    }
    free(blocks);
    free(at);
    return failed;
}

/* Blocking reads round robin, or a watch on what the callbacks counted. */
static int captureAll(const PeerOps* ops, void** streams, int n, long frames) {
    long* got = (long*)calloc((size_t)n, sizeof(long));
    long slept = 0, budget = sleepBudgetMs(frames);
    int failed = got == NULL, left = 1, i;
    while (!failed && left > 0) {
        left = 0;
        for (i = 0; i < n && !failed; ++i) {
            if (ops->read == NULL) {
                /* done gives a running total, so it replaces the count, while read gives only the
                   newest frames, which are added. */
                got[i] = ops->done(streams[i]);
            } else if (got[i] < frames) {
                long r = ops->read(streams[i]);
                failed = r < 0;
                got[i] += r;
            }
            left += got[i] < frames;
        }
        /* Blocking reads set their own pace, so only the watch on callbacks has to sleep. */
        if (!failed && left > 0 && ops->read == NULL) {
            failed = slept > budget;
            peerSleepMs(50);
            slept += 50;
        }
    }
    free(got);
    return failed;
}

static int usage(const char* program, const PeerOps* ops) {
    fprintf(stderr, "usage: %s play|solo|capture SECONDS [HANDLES%s]\n", program,
            ops->style != NULL ? " [STYLE]" : "");
    if (ops->style != NULL) {
        fprintf(stderr, "  STYLE: %s\n", ops->style);
    }
    return 2;
}

int peerMain(int argc, char** argv, const PeerOps* ops) {
    static void* streams[PEER_MAX_HANDLES];
    double seconds = argc > 2 ? atof(argv[2]) : 0.0;
    int handles = argc > 3 ? atoi(argv[3]) : 1;
    const char* style = argc > 4 ? argv[4] : NULL;
    long frames, fullSleepMs = 23;
    int capture, solo, opened = 0, failed, i;
    if (argc < 3 || argc > 5 || seconds <= 0.0 || handles < 1 || handles > PEER_MAX_HANDLES ||
        (style != NULL && ops->style == NULL) ||
        (strcmp(argv[1], "play") != 0 && strcmp(argv[1], "solo") != 0 &&
         strcmp(argv[1], "capture") != 0)) {
        return usage(argv[0], ops);
    }
    capture = strcmp(argv[1], "capture") == 0;
    solo = strcmp(argv[1], "solo") == 0;
    /* Solo silences a stream through the block playAll hands it, which cannot work when streams
       fetch the tone themselves. */
    if (solo && ops->write == NULL) {
        fprintf(stderr, "%s: solo needs a host that hands over the blocks\n", argv[0]);
        return 2;
    }
    frames = (long)(seconds * PEER_RATE);
    /* Must come before open, as a stream may ask for the tone as soon as it starts. */
    makeTone();
    if (ops->begin != NULL && ops->begin(capture, style, &fullSleepMs) != 0) {
        return 1;
    }
    /* Stops at the first failure, so opened is also the number of valid entries that the close
       loop may touch. */
    while (opened < handles && (streams[opened] = ops->open(capture, frames)) != NULL) {
        ++opened;
    }
    failed = opened < handles;
    if (!failed) {
        failed = capture ? captureAll(ops, streams, handles, frames)
                         : playAll(ops, streams, handles, frames, fullSleepMs, solo);
    }
    if (!failed && !capture) {
        peerSleepMs(ops->drainMs);
    }
    for (i = 0; i < opened; ++i) {
        ops->close(streams[i], capture);
    }
    if (ops->end != NULL) {
        ops->end();
    }
    return failed;
}
