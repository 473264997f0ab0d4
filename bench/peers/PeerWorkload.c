#include "PeerWorkload.h"

#include <math.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

static short peerTone[PEER_RATE * PEER_CHANNELS];

void peerMakeTone(void) {
    int i;
    for (i = 0; i < PEER_RATE; ++i) {
        short s = (short)(3276.0 * sin(2.0 * 3.14159265358979 * 440.0 * i / PEER_RATE));
        peerTone[2 * i] = s;
        peerTone[2 * i + 1] = s;
    }
}

/* Copies `frames` frames of the looped tone starting at frame `at` into out. */
void peerToneFrames(long at, short* out, long frames) {
    long i;
    for (i = 0; i < frames; ++i) {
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
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}
#endif

/* argv: MODE SECONDS [ARG]. Returns the seconds, or exits with a usage line. */
double peerSeconds(int argc, char** argv, const char* usage) {
    double seconds = argc > 2 ? atof(argv[2]) : 0.0;
    if (argc < 3 || seconds <= 0.0 ||
        (strcmp(argv[1], "play") != 0 && strcmp(argv[1], "capture") != 0)) {
        fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        exit(2);
    }
    return seconds;
}
