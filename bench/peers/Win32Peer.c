/* The platform's own floor on Windows: the same workloads on waveOut and DirectSound capture
   called directly, in the shape the library uses them. Playback: a ring of 8 blocks of 4096
   bytes per handle, each written with waveOutWrite and freed by its WOM_DONE (a function
   callback), the host sleeping STYLE milliseconds (default 23) once every handle has all 8
   queued. Capture: a looping buffer of 16 chunks of an eighth of a second (at most 1600
   bytes), a notification at each chunk's last byte, and a thread per handle that waits on it,
   locks whole chunks and counts them. */
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "PeerWorkload.h"

#define PEER_SLOTS 8
#define PEER_SLOT_BYTES 4096
#define PEER_CHUNKS 16

/* One waveOut handle with its ring. The headers point into slots and the driver keeps using both
   while blocks are queued, so the struct must stay at one address until closePlayback. */
typedef struct Playback {
    HWAVEOUT waveOut;
    WAVEHDR headers[PEER_SLOTS];
    char slots[PEER_SLOTS][PEER_SLOT_BYTES];
    int next;
    volatile LONG queued; /* blocks written and not yet done: main thread and callback */
} Playback;

/* One capture handle and its worker thread. The event notified serves two purposes: DirectSound
   sets it at chunk ends, and closeCapture sets it to wake the worker for the stop. */
typedef struct Capture {
    IDirectSoundCapture* device;
    IDirectSoundNotify* notify;
    IDirectSoundCaptureBuffer* buffer;
    HANDLE notified;
    HANDLE worker;
    DWORD chunk;
    DWORD size;
    volatile LONG stop;
    volatile LONG counted; /* bytes: the worker writes, the main thread reads */
} Capture;

/* Runs on a thread of the system's, where most waveOut calls are forbidden, so it only lowers the
   count. Open and close messages arrive here too and are ignored. */
static void CALLBACK done(HWAVEOUT waveOut, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                          DWORD_PTR p2) {
    (void)waveOut;
    (void)p1;
    (void)p2;
    if (message == WOM_DONE) {
        InterlockedDecrement(&((Playback*)instance)->queued);
    }
}

static WAVEFORMATEX peerFormat(void) {
    WAVEFORMATEX f;
    memset(&f, 0, sizeof f);
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = PEER_CHANNELS;
    f.nSamplesPerSec = PEER_RATE;
    f.wBitsPerSample = 16;
    f.nBlockAlign = PEER_FRAME_BYTES;
    f.nAvgBytesPerSec = PEER_RATE * PEER_FRAME_BYTES;
    return f;
}

static void* openPlayback(void) {
    WAVEFORMATEX format = peerFormat();
    Playback* p = (Playback*)calloc(1, sizeof *p);
    int i;
    if (p == NULL) {
        return NULL;
    }
    if (waveOutOpen(&p->waveOut, WAVE_MAPPER, &format, (DWORD_PTR)done, (DWORD_PTR)p,
                    CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        free(p);
        return NULL;
    }
    /* Each header is prepared once and then reused on every trip round the ring; only the bytes in
       its slot change. */
    for (i = 0; i < PEER_SLOTS; ++i) {
        p->headers[i].lpData = p->slots[i];
        p->headers[i].dwBufferLength = PEER_SLOT_BYTES;
        waveOutPrepareHeader(p->waveOut, &p->headers[i], sizeof p->headers[i]);
    }
    return p;
}

static int writeBlock(void* stream, const short* block) {
    Playback* p = (Playback*)stream;
    /* Blocks finish in the order they were written, so with fewer than 8 queued the slot at next
       is the oldest and already free to overwrite. */
    if (p->queued == PEER_SLOTS) {
        return 0;
    }
    memcpy(p->slots[p->next], block, PEER_SLOT_BYTES);
    /* Raised before the write, because WOM_DONE could arrive before waveOutWrite returns and the
       count would then drop first. */
    InterlockedIncrement(&p->queued);
    if (waveOutWrite(p->waveOut, &p->headers[p->next], sizeof p->headers[p->next]) !=
        MMSYSERR_NOERROR) {
        return -1;
    }
    p->next = (p->next + 1) % PEER_SLOTS;
    return 1;
}

static void closePlayback(Playback* p) {
    int i;
    /* Hands every queued block back at once, since a header still queued cannot be unprepared nor
       the device closed. Unplayed audio is lost here, which is why peerMain waits drainMs
       beforehand. */
    waveOutReset(p->waveOut);
    for (i = 0; i < PEER_SLOTS; ++i) {
        waveOutUnprepareHeader(p->waveOut, &p->headers[i], sizeof p->headers[i]);
    }
    waveOutClose(p->waveOut);
    free(p);
}

/* The worker: sleeps until a chunk is complete, then counts everything between its own offset and
   DirectSound's read position. It alone keeps readOffset, which always sits on a chunk boundary. */
static DWORD WINAPI drain(LPVOID parameter) {
    Capture* c = (Capture*)parameter;
    DWORD readOffset = 0;
    while (!c->stop) {
        DWORD position = 0, ready;
        void *first = NULL, *second = NULL;
        DWORD firstBytes = 0, secondBytes = 0;
        /* The one second limit lets the loop look at stop even when no notification comes. Several
           notifications can merge into one wake, so the amount to read is taken from the position,
           not from the number of wakes. */
        if (WaitForSingleObject(c->notified, 1000) != WAIT_OBJECT_0 || c->stop) {
            continue;
        }
        if (FAILED(IDirectSoundCaptureBuffer_GetCurrentPosition(c->buffer, NULL, &position))) {
            continue;
        }
        /* Adding size keeps the unsigned difference right after a wrap. With size 25600,
           readOffset 24000 and position 1700 it gives 3300, cut below to 3200, or two chunks.
           Equal offsets give 0. */
        ready = (position + c->size - readOffset) % c->size;
        ready -= ready % c->chunk; /* whole chunks only */
        if (ready == 0 ||
            FAILED(IDirectSoundCaptureBuffer_Lock(c->buffer, readOffset, ready, &first, &firstBytes,
                                                  &second, &secondBytes, 0))) {
            continue;
        }
        /* A range that crosses the buffer's end is locked in two parts: in that example 1600 bytes
           at the end and 1600 at the start, after which readOffset becomes 1600. */
        InterlockedExchangeAdd(&c->counted, (LONG)(firstBytes + secondBytes));
        IDirectSoundCaptureBuffer_Unlock(c->buffer, first, firstBytes, second, secondBytes);
        readOffset = (readOffset + ready) % c->size;
    }
    return 0;
}

/* Also cleans up after an openCapture that failed halfway, so each member is checked before it is
   released; calloc left the unset ones NULL. */
static void closeCapture(Capture* c) {
    if (c->worker != NULL) {
        /* The flag goes up before the event, so the worker sees it on waking. The wait must end
           before anything is released, as the worker uses the buffer, the event and c itself. */
        InterlockedExchange(&c->stop, 1);
        SetEvent(c->notified);
        WaitForSingleObject(c->worker, INFINITE);
        CloseHandle(c->worker);
    }
    if (c->buffer != NULL) {
        IDirectSoundCaptureBuffer_Stop(c->buffer);
    }
    if (c->notify != NULL) {
        IDirectSoundNotify_Release(c->notify);
    }
    if (c->buffer != NULL) {
        IDirectSoundCaptureBuffer_Release(c->buffer);
    }
    if (c->device != NULL) {
        IDirectSoundCapture_Release(c->device);
    }
    if (c->notified != NULL) {
        CloseHandle(c->notified);
    }
    free(c);
}

static void* openCapture(void) {
    WAVEFORMATEX format = peerFormat();
    DSCBUFFERDESC desc;
    DSBPOSITIONNOTIFY positions[PEER_CHUNKS];
    Capture* c = (Capture*)calloc(1, sizeof *c);
    int i;
    if (c == NULL) {
        return NULL;
    }
    /* An eighth of a second is 22050 bytes, so the limit of 1600 applies. The next line trims to
       whole frames, which leaves 1600, and the buffer becomes 25600 bytes. */
    c->chunk = format.nAvgBytesPerSec / 8 > 1600 ? 1600 : format.nAvgBytesPerSec / 8;
    c->chunk -= c->chunk % format.nBlockAlign;
    c->size = PEER_CHUNKS * c->chunk;
    /* Auto-reset, so each wait that succeeds clears it for the next chunk. */
    c->notified = CreateEventA(NULL, FALSE, FALSE, NULL);
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = c->size;
    desc.lpwfxFormat = &format;
    if (c->notified == NULL || FAILED(DirectSoundCaptureCreate(NULL, &c->device, NULL)) ||
        FAILED(IDirectSoundCapture_CreateCaptureBuffer(c->device, &desc, &c->buffer, NULL)) ||
        FAILED(IDirectSoundCaptureBuffer_QueryInterface(c->buffer, &IID_IDirectSoundNotify,
                                                        (void**)&c->notify))) {
        closeCapture(c);
        return NULL;
    }
    for (i = 0; i < PEER_CHUNKS; ++i) {
        /* The last byte of each chunk: 1599 for the first, 25599 for the sixteenth. */
        positions[i].dwOffset = c->chunk * (DWORD)(i + 1) - 1;
        positions[i].hEventNotify = c->notified;
    }
    /* DirectSound accepts positions only while the buffer is stopped, so this comes before Start. */
    IDirectSoundNotify_SetNotificationPositions(c->notify, PEER_CHUNKS, positions);
    IDirectSoundCaptureBuffer_Start(c->buffer, DSCBSTART_LOOPING);
    c->worker = CreateThread(NULL, 0, drain, c, 0, NULL);
    if (c->worker == NULL) {
        closeCapture(c);
        return NULL;
    }
    return c;
}

static int begin(int capture, const char* style, long* fullSleepMs) {
    (void)capture;
    if (style != NULL) {
        *fullSleepMs = atol(style);
    }
    /* atol turns text that is no number into 0, which is refused here: playAll's budget grows by
       this sleep, so at 0 it would never run out. */
    return *fullSleepMs > 0 ? 0 : 1;
}

static void* openStream(int capture, long frames) {
    (void)frames;
    return capture ? openCapture() : openPlayback();
}

static long counted(void* stream) {
    /* The worker counts bytes, the workload frames: 1600 bytes are 400 frames. Only valid for a
       capture stream, since the pointer is taken as a Capture. */
    return ((Capture*)stream)->counted / PEER_FRAME_BYTES;
}

static void closeStream(void* stream, int capture) {
    if (capture) {
        closeCapture((Capture*)stream);
    } else {
        closePlayback((Playback*)stream);
    }
}

/* With write set and read left NULL, playAll hands over blocks and captureAll polls counted, so
   done is never called on a Playback. */
int main(int argc, char** argv) {
    static const PeerOps ops = {.style = "the host's sleep in ms once every ring is full (23)",
                                .begin = begin,
                                .open = openStream,
                                .write = writeBlock,
                                .done = counted,
                                .drainMs = 250, /* what is still queued plays before the reset */
                                .close = closeStream};
    return peerMain(argc, argv, &ops);
}
