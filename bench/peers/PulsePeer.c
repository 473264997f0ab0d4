/* A client of the sound server in its own protocol, written as libpulse's asynchronous API
   has it: one context and one threaded mainloop for the process, a stream per handle, target
   length 7 x 4096 bytes (the library's ring) and requests of 4096 bytes for playback,
   fragments of 1600 bytes for capture.

   STYLE for playback: `request` (default) writes each block where the server asks for it, in
   the stream's write callback on the mainloop's thread; `push` has the host push each block
   from its own thread, waiting while the stream has no room (as the other peers' hosts do).
   Capture counts what the read callback is handed. */
#include <pulse/pulseaudio.h>
#include <stdatomic.h>

#include "PeerWorkload.h"

#define PULSE_PEER_BLOCK (PEER_PLAY_FRAMES * PEER_FRAME_BYTES)

typedef struct PulseStream {
    pa_stream* stream;
    long frames;        /* to play, for a stream that feeds itself */
    long fed;           /* frames written so far: the mainloop's thread only */
    atomic_long done;   /* frames fed or captured: the mainloop's thread writes, main reads */
    atomic_int drained; /* set by the drain's callback */
} PulseStream;

static pa_threaded_mainloop* loop;
static pa_context* context;
static int pushing;

static void signalLoop(void) {
    pa_threaded_mainloop_signal(loop, 0);
}

static void onContextState(pa_context* c, void* userData) {
    (void)c;
    (void)userData;
    signalLoop();
}

static void onStreamState(pa_stream* s, void* userData) {
    (void)s;
    (void)userData;
    signalLoop();
}

/* The server asks for nbytes: the tone goes straight into its buffer, whole blocks only. */
static void onWriteRequest(pa_stream* s, size_t nbytes, void* userData) {
    PulseStream* p = (PulseStream*)userData;
    while (nbytes >= PULSE_PEER_BLOCK && p->fed < p->frames) {
        void* data = NULL;
        size_t bytes = PULSE_PEER_BLOCK;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || bytes < PULSE_PEER_BLOCK) {
            pa_stream_cancel_write(s);
            return;
        }
        peerToneFrames(p->fed, (short*)data, PEER_PLAY_FRAMES);
        pa_stream_write(s, data, PULSE_PEER_BLOCK, NULL, 0, PA_SEEK_RELATIVE);
        p->fed += PEER_PLAY_FRAMES;
        nbytes -= PULSE_PEER_BLOCK;
    }
    atomic_store_explicit(&p->done, p->fed, memory_order_relaxed);
}

/* A pushing host waits on the mainloop for room; this wakes it. */
static void onWritable(pa_stream* s, size_t nbytes, void* userData) {
    (void)s;
    (void)nbytes;
    (void)userData;
    signalLoop();
}

static void onReadable(pa_stream* s, size_t nbytes, void* userData) {
    PulseStream* p = (PulseStream*)userData;
    (void)nbytes;
    while (pa_stream_readable_size(s) > 0) {
        const void* data = NULL;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (data != NULL) { /* NULL with bytes: a hole, dropped as the server lost it */
            peerTouch(*(const unsigned char*)data);
            atomic_fetch_add_explicit(&p->done, (long)(bytes / PEER_FRAME_BYTES),
                                      memory_order_relaxed);
        }
        pa_stream_drop(s);
    }
}

static void onDrained(pa_stream* s, int success, void* userData) {
    (void)s;
    (void)success;
    atomic_store_explicit(&((PulseStream*)userData)->drained, 1, memory_order_relaxed);
    signalLoop();
}

static int begin(int capture, const char* style, long* fullSleepMs) {
    int ready = 0;
    (void)capture;
    (void)fullSleepMs;
    if (style != NULL && strcmp(style, "push") != 0 && strcmp(style, "request") != 0) {
        fprintf(stderr, "pulse peer: STYLE is request or push, not %s\n", style);
        return 1;
    }
    pushing = style != NULL && strcmp(style, "push") == 0;
    loop = pa_threaded_mainloop_new();
    if (loop == NULL) {
        return 1;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "qzv bench peer");
    if (context == NULL) {
        return 1;
    }
    pa_context_set_state_callback(context, onContextState, NULL);
    pa_threaded_mainloop_lock(loop);
    if (pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) >= 0 &&
        pa_threaded_mainloop_start(loop) >= 0) {
        for (;;) {
            pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) {
                ready = state == PA_CONTEXT_READY;
                break;
            }
            pa_threaded_mainloop_wait(loop);
        }
    }
    pa_threaded_mainloop_unlock(loop);
    return ready ? 0 : 1;
}

static void end(void) {
    if (context != NULL) {
        pa_threaded_mainloop_lock(loop);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_unlock(loop);
        context = NULL;
    }
    if (loop != NULL) {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = NULL;
    }
}

static void* openStream(int capture, long frames) {
    static const pa_sample_spec sample = {PA_SAMPLE_S16LE, PEER_RATE, PEER_CHANNELS};
    PulseStream* p = (PulseStream*)calloc(1, sizeof *p);
    pa_buffer_attr attr;
    int connected, ready = 0;
    if (p == NULL) {
        return NULL;
    }
    p->frames = frames;
    attr.maxlength = (uint32_t)-1;
    attr.tlength = capture ? (uint32_t)-1 : 7 * PULSE_PEER_BLOCK;
    attr.prebuf = (uint32_t)-1;
    attr.minreq = capture ? (uint32_t)-1 : PULSE_PEER_BLOCK;
    attr.fragsize = capture ? PEER_CAPTURE_FRAMES * PEER_FRAME_BYTES : (uint32_t)-1;
    pa_threaded_mainloop_lock(loop);
    p->stream =
        pa_stream_new(context, capture ? "qzv bench capture" : "qzv bench play", &sample, NULL);
    if (p->stream != NULL) {
        pa_stream_set_state_callback(p->stream, onStreamState, p);
        if (capture) {
            pa_stream_set_read_callback(p->stream, onReadable, p);
            connected = pa_stream_connect_record(p->stream, NULL, &attr, PA_STREAM_ADJUST_LATENCY);
        } else {
            pa_stream_set_write_callback(p->stream, pushing ? onWritable : onWriteRequest, p);
            connected = pa_stream_connect_playback(p->stream, NULL, &attr, PA_STREAM_ADJUST_LATENCY,
                                                   NULL, NULL);
        }
        while (connected >= 0) {
            pa_stream_state_t state = pa_stream_get_state(p->stream);
            if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state)) {
                ready = state == PA_STREAM_READY;
                break;
            }
            pa_threaded_mainloop_wait(loop);
        }
    }
    if (!ready && p->stream != NULL) {
        pa_stream_disconnect(p->stream);
        pa_stream_unref(p->stream);
    }
    pa_threaded_mainloop_unlock(loop);
    if (!ready) {
        free(p);
        return NULL;
    }
    return p;
}

static int pushBlock(void* stream, const short* block) {
    PulseStream* p = (PulseStream*)stream;
    int result = -1;
    pa_threaded_mainloop_lock(loop);
    while (pa_stream_get_state(p->stream) == PA_STREAM_READY) {
        if (pa_stream_writable_size(p->stream) >= PULSE_PEER_BLOCK) {
            result =
                pa_stream_write(p->stream, block, PULSE_PEER_BLOCK, NULL, 0, PA_SEEK_RELATIVE) == 0
                    ? 1
                    : -1;
            break;
        }
        pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    return result;
}

static long progress(void* stream) {
    PulseStream* p = (PulseStream*)stream;
    int ready;
    pa_threaded_mainloop_lock(loop);
    ready = pa_stream_get_state(p->stream) == PA_STREAM_READY;
    pa_threaded_mainloop_unlock(loop);
    /* A failed stream counts -1, which never reaches the end: the host gives up. */
    return ready ? atomic_load_explicit(&p->done, memory_order_relaxed) : -1;
}

static void closeStream(void* stream, int capture) {
    PulseStream* p = (PulseStream*)stream;
    pa_threaded_mainloop_lock(loop);
    if (!capture && pa_stream_get_state(p->stream) == PA_STREAM_READY) {
        pa_operation* drain = pa_stream_drain(p->stream, onDrained, p);
        while (drain != NULL && !atomic_load_explicit(&p->drained, memory_order_relaxed) &&
               pa_stream_get_state(p->stream) == PA_STREAM_READY) {
            pa_threaded_mainloop_wait(loop);
        }
        if (drain != NULL) {
            pa_operation_unref(drain);
        }
    }
    pa_stream_disconnect(p->stream);
    pa_stream_unref(p->stream);
    pa_threaded_mainloop_unlock(loop);
    free(p);
}

int main(int argc, char** argv) {
    static PeerOps ops = {.style = "request (write on the server's request) or push",
                          .begin = begin,
                          .end = end,
                          .open = openStream,
                          .done = progress,
                          .close = closeStream};
    /* A pushing host hands over blocks; otherwise the streams feed themselves. */
    if (argc > 4 && strcmp(argv[4], "push") == 0) {
        ops.write = pushBlock;
    }
    return peerMain(argc, argv, &ops);
}
