/* SDL2's audio queue: 4096-byte pieces queued while less than the library's ring (28,672
   bytes) waits, a 23 ms sleep once every device's queue is that full; capture through a
   counting callback. One audio device per handle. */
#include <SDL.h>
#include <stdatomic.h>

#include "PeerWorkload.h"

/* Seven blocks of 4096 bytes. */
#define SDL_PEER_AHEAD 28672

/* SDL's callback holds a pointer to this for capture, so it has to outlive the device. */
typedef struct SdlStream {
    SDL_AudioDeviceID device;
    atomic_long captured; /* frames: SDL's audio thread writes, the main thread reads */
} SdlStream;

static void SDLCALL countCaptured(void* userData, Uint8* stream, int bytes) {
    (void)stream;
    /* A delivery of 1600 bytes adds 400 frames. Relaxed order is enough because the counter is the
       only thing the two threads share here. */
    atomic_fetch_add_explicit(&((SdlStream*)userData)->captured, bytes / PEER_FRAME_BYTES,
                              memory_order_relaxed);
}

static int begin(int capture, const char* style, long* fullSleepMs) {
    (void)capture;
    (void)style;
    (void)fullSleepMs;
    return SDL_Init(SDL_INIT_AUDIO);
}

static void end(void) {
    SDL_Quit();
}

static void* openDevice(int capture, long frames) {
    SdlStream* s = (SdlStream*)calloc(1, sizeof *s);
    SDL_AudioSpec want, have;
    (void)frames;
    if (s == NULL) {
        return NULL;
    }
    /* The zeroed callback stays NULL for playback, and that is what lets SDL_QueueAudio feed the
       device. */
    SDL_zero(want);
    want.freq = PEER_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = PEER_CHANNELS;
    want.samples = capture ? PEER_CAPTURE_FRAMES : PEER_PLAY_FRAMES;
    if (capture) {
        want.callback = countCaptured;
        want.userdata = s;
    }
    /* With no changes allowed, SDL converts to the wanted format itself, so have needs no check. */
    s->device = SDL_OpenAudioDevice(NULL, capture, &want, &have, 0);
    if (s->device == 0) {
        free(s);
        return NULL;
    }
    /* SDL opens devices paused; this starts them. */
    SDL_PauseAudioDevice(s->device, 0);
    return s;
}

static int queueBlock(void* stream, const short* block) {
    SdlStream* s = (SdlStream*)stream;
    const Uint32 bytes = PEER_PLAY_FRAMES * PEER_FRAME_BYTES;
    /* With 24576 bytes waiting the block just fits, making 28672; one byte more and it is refused
       until the device has consumed some. */
    if (SDL_GetQueuedAudioSize(s->device) + bytes > SDL_PEER_AHEAD) {
        return 0;
    }
    return SDL_QueueAudio(s->device, block, bytes) == 0 ? 1 : -1;
}

static long captured(void* stream) {
    return atomic_load_explicit(&((SdlStream*)stream)->captured, memory_order_relaxed);
}

static void closeDevice(void* stream, int capture) {
    SdlStream* s = (SdlStream*)stream;
    /* Closing discards the queue, so playback first polls until SDL has taken all of it. */
    while (!capture && SDL_GetQueuedAudioSize(s->device) > 0) {
        peerSleepMs(10);
    }
    /* The callback no longer runs once this returns, so s can be freed. */
    SDL_CloseAudioDevice(s->device);
    free(s);
}

int main(int argc, char** argv) {
    static const PeerOps ops = {.begin = begin,
                                .end = end,
                                .open = openDevice,
                                .write = queueBlock,
                                .done = captured,
                                .close = closeDevice};
    return peerMain(argc, argv, &ops);
}
