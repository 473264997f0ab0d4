/* The loop a user could write on plain alsa-lib: blocking writes of 1024 frames to the default
   PCM, or blocking reads of 400 frames from it, one PCM per handle. The baseline of every
   ratio. */
#include <alsa/asoundlib.h>

#include "PeerWorkload.h"

static void* openPcm(int capture, long frames) {
    snd_pcm_t* pcm = NULL;
    snd_pcm_hw_params_t* hw;
    snd_pcm_uframes_t period = capture ? PEER_CAPTURE_FRAMES : PEER_PLAY_FRAMES;
    /* Four periods of ring: 1024-frame writes ask for 4096 frames, 400-frame reads for 1600. */
    snd_pcm_uframes_t buffer = period * 4;
    unsigned rate = PEER_RATE;
    (void)frames;
    if (snd_pcm_open(&pcm, "default", capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                     0) < 0) {
        return NULL;
    }
    /* Allocated on the stack, so no return path has to free it. */
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    snd_pcm_hw_params_set_channels(pcm, hw, PEER_CHANNELS);
    /* The near calls write back what the device offers, so rate, period and buffer may differ
       afterwards from what was asked. */
    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, NULL);
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, NULL);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (snd_pcm_hw_params(pcm, hw) < 0) {
        snd_pcm_close(pcm);
        return NULL;
    }
    return pcm;
}

/* A write may take fewer frames than offered, so the loop goes on from where it stopped. The count
   is in frames, and times the channels it indexes samples. */
static int writeBlock(void* stream, const short* block) {
    long at = 0;
    while (at < PEER_PLAY_FRAMES) {
        snd_pcm_sframes_t n = snd_pcm_writei((snd_pcm_t*)stream, block + at * PEER_CHANNELS,
                                             (snd_pcm_uframes_t)(PEER_PLAY_FRAMES - at));
        if (n < 0) {
            /* After a recovered underrun or suspend the same remainder is offered again, since the
               position has not moved. */
            if (snd_pcm_recover((snd_pcm_t*)stream, (int)n, 1) < 0) {
                return -1;
            }
            continue;
        }
        at += n;
    }
    return 1;
}

/* Returns the frames read, 0 when an error was recovered and nothing was read, or -1 when recovery
   failed. */
static long readBlock(void* stream) {
    static short block[PEER_CAPTURE_FRAMES * PEER_CHANNELS];
    snd_pcm_sframes_t n = snd_pcm_readi((snd_pcm_t*)stream, block, PEER_CAPTURE_FRAMES);
    if (n < 0) {
        return snd_pcm_recover((snd_pcm_t*)stream, (int)n, 1) < 0 ? -1 : 0;
    }
    peerTouch((unsigned char)block[0]);
    return n;
}

static void closePcm(void* stream, int capture) {
    if (!capture) {
        /* Closing alone would drop queued frames, so playback first blocks until they have played. */
        snd_pcm_drain((snd_pcm_t*)stream);
    }
    snd_pcm_close((snd_pcm_t*)stream);
}

int main(int argc, char** argv) {
    static const PeerOps ops = {
        .open = openPcm, .write = writeBlock, .read = readBlock, .close = closePcm};
    return peerMain(argc, argv, &ops);
}
