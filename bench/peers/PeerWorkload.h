/* The workload every peer program runs, so the figures compare like with like: 44.1 kHz 16-bit
   stereo, played from one second of a quiet tone, or captured and counted. */
#ifndef QZV_BENCH_PEER_WORKLOAD_H
#define QZV_BENCH_PEER_WORKLOAD_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PEER_RATE 44100
#define PEER_CHANNELS 2
#define PEER_FRAME_BYTES 4
#define PEER_PLAY_FRAMES 1024   /* frames per blocking write */
#define PEER_CAPTURE_FRAMES 400 /* frames per blocking read: 1600 bytes */

/* Fills the one second of a 440 Hz tone at -20 dBFS that the players loop. */
void peerMakeTone(void);
/* Copies `frames` frames of the looped tone starting at frame `at` into out. */
void peerToneFrames(long at, short* out, long frames);
void peerSleepMs(long ms);
/* argv: MODE SECONDS [ARG]. Returns the seconds, or exits with a usage line. */
double peerSeconds(int argc, char** argv, const char* usage);

#endif
