/* PortAudio's blocking interface on its default devices: writes of 1024 frames, reads of 400. */
#include <portaudio.h>

#include "PeerWorkload.h"

/* The block is sized for playback's 1024 frames, so capture's 400 fit as well. A zero channel
   count makes the stream one-way, and the NULL callback selects blocking reads and writes. */
static int run(int output, double seconds) {
    static short block[PEER_PLAY_FRAMES * PEER_CHANNELS];
    long total = (long)(seconds * PEER_RATE), at = 0;
    unsigned long frames = output ? PEER_PLAY_FRAMES : PEER_CAPTURE_FRAMES;
    PaStream* stream = NULL;
    PaError err = output ? Pa_OpenDefaultStream(&stream, 0, PEER_CHANNELS, paInt16, PEER_RATE,
                                                frames, NULL, NULL)
                         : Pa_OpenDefaultStream(&stream, PEER_CHANNELS, 0, paInt16, PEER_RATE,
                                                frames, NULL, NULL);
    if (err != paNoError || Pa_StartStream(stream) != paNoError) {
        /* A stream that opened but did not start is left to Pa_Terminate in main, which closes
           streams still open. */
        return 1;
    }
    while (at < total) {
        if (output) {
            peerToneFrames(at, block, (long)frames);
            Pa_WriteStream(stream, block, frames);
        } else {
            Pa_ReadStream(stream, block, frames);
        }
        at += (long)frames;
    }
    /* Lets the buffers already written finish playing, where an abort would discard them. */
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    return 0;
}

int main(int argc, char** argv) {
    double seconds = peerSeconds(argc, argv, "play|capture SECONDS");
    int result;
    peerMakeTone();
    if (Pa_Initialize() != paNoError) {
        return 1;
    }
    result = run(strcmp(argv[1], "play") == 0, seconds);
    Pa_Terminate();
    return result;
}
