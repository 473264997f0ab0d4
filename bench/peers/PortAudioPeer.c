/* PortAudio's blocking interface on its default devices: writes of 1024 frames, reads of 400,
   one stream per handle. */
#include <portaudio.h>

#include "PeerWorkload.h"

static int begin(int capture, const char* style, long* fullSleepMs) {
    (void)capture;
    (void)style;
    (void)fullSleepMs;
    return Pa_Initialize() == paNoError ? 0 : 1;
}

static void end(void) {
    Pa_Terminate();
}

static void* openStream(int capture, long frames) {
    PaStream* stream = NULL;
    PaError err = Pa_OpenDefaultStream(
        &stream, capture ? PEER_CHANNELS : 0, capture ? 0 : PEER_CHANNELS, paInt16, PEER_RATE,
        capture ? PEER_CAPTURE_FRAMES : PEER_PLAY_FRAMES, NULL, NULL);
    (void)frames;
    if (err != paNoError) {
        return NULL;
    }
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return NULL;
    }
    return stream;
}

/* An underflow or overflow is reported and the data still goes through, as the loop a user
   writes carries on. */
static int writeBlock(void* stream, const short* block) {
    PaError err = Pa_WriteStream((PaStream*)stream, block, PEER_PLAY_FRAMES);
    return err == paNoError || err == paOutputUnderflowed ? 1 : -1;
}

static long readBlock(void* stream) {
    static short block[PEER_CAPTURE_FRAMES * PEER_CHANNELS];
    PaError err = Pa_ReadStream((PaStream*)stream, block, PEER_CAPTURE_FRAMES);
    return err == paNoError || err == paInputOverflowed ? PEER_CAPTURE_FRAMES : -1;
}

static void closeStream(void* stream, int capture) {
    (void)capture;
    Pa_StopStream((PaStream*)stream); /* plays what is queued first */
    Pa_CloseStream((PaStream*)stream);
}

int main(int argc, char** argv) {
    static const PeerOps ops = {.begin = begin,
                                .end = end,
                                .open = openStream,
                                .write = writeBlock,
                                .read = readBlock,
                                .close = closeStream};
    return peerMain(argc, argv, &ops);
}
