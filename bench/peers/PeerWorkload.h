/* The workload every peer program runs, so the figures compare like with like: 44.1 kHz 16-bit
   stereo, played from one second of a quiet tone, or captured and counted, on one handle or
   several at once in one process. Every peer is one program of the same shape: it describes
   its streams in a PeerOps and hands it to peerMain, which parses the command line and drives
   the streams.

     PEER play|solo|capture SECONDS [HANDLES [STYLE]]

   HANDLES streams (default 1) each play or capture SECONDS of audio, round robin from the main
   thread; STYLE is the peer's own choice of how (see its file). Solo plays as play does, but
   only the first stream's blocks carry the tone and the others' silence, so that what a
   monitor hears of the tone is what the first stream got through among the many. */
#ifndef QZV_BENCH_PEER_WORKLOAD_H
#define QZV_BENCH_PEER_WORKLOAD_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PEER_RATE 44100
#define PEER_CHANNELS 2
#define PEER_FRAME_BYTES 4
#define PEER_PLAY_FRAMES 1024   /* frames per block handed over: 4096 bytes */
#define PEER_CAPTURE_FRAMES 400 /* frames per blocking read: 1600 bytes */
#define PEER_MAX_HANDLES 256

typedef struct PeerOps {
    /* What STYLE means for this peer, for the usage line; NULL when it takes none. */
    const char* style;
    /* Before the first stream: the API's own start. May set *fullSleepMs, the host's sleep once
       no stream took a block (default 23). Returns 0 on success. NULL: nothing to do. */
    int (*begin)(int capture, const char* style, long* fullSleepMs);
    /* After the last stream. NULL: nothing to do. */
    void (*end)(void);
    /* One stream of `frames` frames, started; NULL on failure. */
    void* (*open)(int capture, long frames);
    /* Playback: hands the stream one block of PEER_PLAY_FRAMES frames. Returns 1 when it took
       it (a blocking peer waits until it can), 0 when the stream is full, -1 on failure. NULL
       for a peer whose streams feed themselves from the tone on the server's request. */
    int (*write)(void* stream, const short* block);
    /* Capture: one blocking read; returns the frames read, or -1 on failure. NULL for a peer
       whose streams count what a callback hands them. */
    long (*read)(void* stream);
    /* Frames a stream that feeds itself, or counts in a callback, has done so far. */
    long (*done)(void* stream);
    /* How long the host waits after its last block, before closing its playback streams,
       for an API that drops at close what is still queued. */
    long drainMs;
    /* Lets what a playback stream has queued play, and closes it. */
    void (*close)(void* stream, int capture);
} PeerOps;

/* Runs the workload the command line asks for; returns the exit status. */
int peerMain(int argc, char** argv, const PeerOps* ops);

/* Copies `frames` frames of the looped tone starting at frame `at` into out. */
void peerToneFrames(long at, short* out, long frames);
void peerSleepMs(long ms);
/* Reads a captured byte as a host would look at its audio, so no peer skips touching it. */
void peerTouch(unsigned char byte);

#endif
