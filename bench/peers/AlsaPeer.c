/* The loop a user could write on plain alsa-lib: blocking writes of 1024 frames to the default
   PCM, or blocking reads of 400 frames from it. The baseline of every ratio. */
#include <alsa/asoundlib.h>

#include "PeerWorkload.h"

/* Asks for a buffer of four periods: 4096 frames (about 93 ms) for playback, 1600 (about 36 ms)
   for capture. The near calls may settle on other values. Returns NULL on failure with nothing
   left open. */
static snd_pcm_t* openPcm(snd_pcm_stream_t direction, unsigned periodFrames) {
    snd_pcm_t* pcm = NULL;
    snd_pcm_hw_params_t* hw;
    snd_pcm_uframes_t period = periodFrames;
    snd_pcm_uframes_t buffer = (snd_pcm_uframes_t)periodFrames * 4;
    unsigned rate = PEER_RATE;
    if (snd_pcm_open(&pcm, "default", direction, 0) < 0) {
        return NULL;
    }
    /* Allocated on this function's stack, so it needs no free but must not outlive the call. */
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    snd_pcm_hw_params_set_channels(pcm, hw, PEER_CHANNELS);
    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, NULL);
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, NULL);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (snd_pcm_hw_params(pcm, hw) < 0) {
        snd_pcm_close(pcm);
        return NULL;
    }
    return pcm;
}

/* Writes whole blocks until the total is reached, so it can run slightly over: 10 s is 441000
   frames, which takes 431 blocks of 1024. */
static int play(double seconds) {
    static short block[PEER_PLAY_FRAMES * PEER_CHANNELS];
    long total = (long)(seconds * PEER_RATE), at = 0;
    snd_pcm_t* pcm = openPcm(SND_PCM_STREAM_PLAYBACK, PEER_PLAY_FRAMES);
    if (pcm == NULL) {
        return 1;
    }
    while (at < total) {
        snd_pcm_sframes_t n;
        peerToneFrames(at, block, PEER_PLAY_FRAMES);
        n = snd_pcm_writei(pcm, block, PEER_PLAY_FRAMES);
        if (n < 0) {
            /* Gets the PCM ready again after an underrun or suspend. The position has not moved,
               so the same block is written next. */
            n = snd_pcm_recover(pcm, (int)n, 1);
            continue;
        }
        /* Advances by the frames accepted, so after a short write the next block starts exactly
           where this one stopped. */
        at += n;
    }
    /* Waits until the queued frames have played; closing straight away would cut off the end. */
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return 0;
}

static int capture(double seconds) {
    static short block[PEER_CAPTURE_FRAMES * PEER_CHANNELS];
    long total = (long)(seconds * PEER_RATE), at = 0;
    /* Volatile, so the compiler cannot drop the access to the captured data. */
    volatile unsigned touched = 0;
    snd_pcm_t* pcm = openPcm(SND_PCM_STREAM_CAPTURE, PEER_CAPTURE_FRAMES);
    if (pcm == NULL) {
        return 1;
    }
    while (at < total) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm, block, PEER_CAPTURE_FRAMES);
        if (n < 0) {
            snd_pcm_recover(pcm, (int)n, 1);
            continue;
        }
        touched += (unsigned short)block[0];
        at += n;
    }
    snd_pcm_close(pcm);
    return 0;
}

int main(int argc, char** argv) {
    double seconds = peerSeconds(argc, argv, "play|capture SECONDS");
    peerMakeTone();
    /* peerSeconds has already refused other modes, so anything but "play" is "capture". */
    return strcmp(argv[1], "play") == 0 ? play(seconds) : capture(seconds);
}
