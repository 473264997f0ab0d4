/* SDL2's audio queue: 4096-byte pieces queued while less than the library's ring (28,672
   bytes) waits, a 23 ms sleep otherwise; capture through a counting callback. */
#include <SDL.h>
#include <stdatomic.h>

#include "PeerWorkload.h"

#define SDL_PEER_PIECE 4096
/* Seven pieces of 4096 bytes. */
#define SDL_PEER_AHEAD 28672

static atomic_uint captured; /* SDL's audio thread writes, main thread reads */

static void SDLCALL countCaptured(void* userData, Uint8* stream, int bytes) {
    (void)userData;
    (void)stream;
    /* Relaxed order is enough: the count is the only data the two threads share. */
    atomic_fetch_add_explicit(&captured, (unsigned)bytes, memory_order_relaxed);
}

static int play(double seconds) {
    static short piece[SDL_PEER_PIECE / 2];
    long total = (long)(seconds * PEER_RATE), at = 0;
    SDL_AudioSpec want, have;
    SDL_AudioDeviceID device;
    /* Zeroing leaves the callback NULL, which is what puts the device in queue mode;
       SDL_QueueAudio fails on a device opened with a callback. */
    SDL_zero(want);
    want.freq = PEER_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = PEER_CHANNELS;
    want.samples = PEER_PLAY_FRAMES;
    /* With no changes allowed (the last 0), SDL converts to the hardware's format itself, so byte
       counts stay in the format asked for. */
    device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (device == 0) {
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    while (at < total) {
        /* With 24576 bytes waiting one more piece just fits (24576 + 4096 = 28672); a single byte
           more means sleeping. */
        if (SDL_GetQueuedAudioSize(device) + SDL_PEER_PIECE > SDL_PEER_AHEAD) {
            peerSleepMs(23);
            continue;
        }
        peerToneFrames(at, piece, SDL_PEER_PIECE / PEER_FRAME_BYTES);
        /* SDL copies the piece into its queue, so the one static buffer can be refilled on the
           next turn. */
        SDL_QueueAudio(device, piece, SDL_PEER_PIECE);
        at += SDL_PEER_PIECE / PEER_FRAME_BYTES;
    }
    /* Closing the device discards whatever is still queued, so the queue has to run empty first. */
    while (SDL_GetQueuedAudioSize(device) > 0) {
        peerSleepMs(10);
    }
    SDL_CloseAudioDevice(device);
    return 0;
}

static int capture(double seconds) {
    /* The cast drops any part of a frame before the multiplication, so the target is a whole
       number of frames. */
    Uint32 total = (Uint32)(seconds * PEER_RATE) * PEER_FRAME_BYTES;
    long waited;
    int failed = 0;
    SDL_AudioSpec want, have;
    SDL_AudioDeviceID device;
    SDL_zero(want);
    want.freq = PEER_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = PEER_CHANNELS;
    want.samples = PEER_CAPTURE_FRAMES;
    want.callback = countCaptured;
    device = SDL_OpenAudioDevice(NULL, 1, &want, &have, 0);
    if (device == 0) {
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    /* Gives up after three times the audio and two seconds more: no device delivers. */
    for (waited = 0; atomic_load_explicit(&captured, memory_order_relaxed) < total; waited += 50) {
        /* For 2 seconds the limit is 8000, passed when waited reaches 8050; it adds up the sleeps
           asked for, not measured time. */
        if (waited > seconds * 3000 + 2000) {
            failed = 1;
            break;
        }
        peerSleepMs(50);
    }
    SDL_CloseAudioDevice(device);
    return failed;
}

int main(int argc, char** argv) {
    double seconds = peerSeconds(argc, argv, "play|capture SECONDS");
    int result;
    peerMakeTone();
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        return 1;
    }
    /* Any word other than play runs the capture. */
    result = strcmp(argv[1], "play") == 0 ? play(seconds) : capture(seconds);
    SDL_Quit();
    return result;
}
