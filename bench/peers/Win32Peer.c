/* The platform's own floor on Windows: the same workloads on waveOut and DirectSound capture
   called directly, in the shape the library uses them. Playback: a ring of 8 blocks of 4096
   bytes, each written with waveOutWrite and freed by its WOM_DONE (a function callback), the
   host sleeping SLEEP_MS whenever all 8 are queued. Capture: a looping buffer of 16 chunks of
   an eighth of a second (at most 1600 bytes), a notification at each chunk's last byte, and a
   thread that waits on it, locks whole chunks and counts them. */
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "PeerWorkload.h"

#define PEER_SLOTS 8
#define PEER_SLOT_BYTES 4096
#define PEER_CHUNKS 16

static WAVEHDR headers[PEER_SLOTS];
static char slots[PEER_SLOTS][PEER_SLOT_BYTES];
static volatile LONG queued; /* blocks written and not yet done: main thread and callback */

static void CALLBACK done(HWAVEOUT waveOut, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                          DWORD_PTR p2) {
    (void)waveOut;
    (void)instance;
    (void)p1;
    (void)p2;
    if (message == WOM_DONE) {
        InterlockedDecrement(&queued);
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

static int play(double seconds, long sleepMs) {
    WAVEFORMATEX format = peerFormat();
    HWAVEOUT waveOut = NULL;
    long total = (long)(seconds * PEER_RATE), at = 0;
    int next = 0, i;
    if (waveOutOpen(&waveOut, WAVE_MAPPER, &format, (DWORD_PTR)done, 0, CALLBACK_FUNCTION) !=
        MMSYSERR_NOERROR) {
        return 1;
    }
    for (i = 0; i < PEER_SLOTS; ++i) {
        headers[i].lpData = slots[i];
        headers[i].dwBufferLength = PEER_SLOT_BYTES;
        waveOutPrepareHeader(waveOut, &headers[i], sizeof headers[i]);
    }
    while (at < total) {
        if (queued == PEER_SLOTS) {
            peerSleepMs(sleepMs);
            continue;
        }
        peerToneFrames(at, (short*)slots[next], PEER_SLOT_BYTES / PEER_FRAME_BYTES);
        InterlockedIncrement(&queued);
        waveOutWrite(waveOut, &headers[next], sizeof headers[next]);
        next = (next + 1) % PEER_SLOTS;
        at += PEER_SLOT_BYTES / PEER_FRAME_BYTES;
    }
    peerSleepMs(250); /* what is still queued plays before the reset drops it */
    waveOutReset(waveOut);
    for (i = 0; i < PEER_SLOTS; ++i) {
        waveOutUnprepareHeader(waveOut, &headers[i], sizeof headers[i]);
    }
    waveOutClose(waveOut);
    return 0;
}

struct Capture {
    IDirectSoundCaptureBuffer* buffer;
    HANDLE notify;
    DWORD chunk;
    DWORD size;
    volatile LONG stop;
    volatile LONG counted; /* bytes: the worker writes, the main thread reads */
};

static DWORD WINAPI drain(LPVOID parameter) {
    struct Capture* c = (struct Capture*)parameter;
    DWORD readOffset = 0;
    while (!c->stop) {
        DWORD position = 0, ready;
        void *first = NULL, *second = NULL;
        DWORD firstBytes = 0, secondBytes = 0;
        if (WaitForSingleObject(c->notify, 1000) != WAIT_OBJECT_0 || c->stop) {
            continue;
        }
        if (FAILED(IDirectSoundCaptureBuffer_GetCurrentPosition(c->buffer, NULL, &position))) {
            continue;
        }
        ready = (position + c->size - readOffset) % c->size;
        ready -= ready % c->chunk; /* whole chunks only */
        if (ready == 0 ||
            FAILED(IDirectSoundCaptureBuffer_Lock(c->buffer, readOffset, ready, &first, &firstBytes,
                                                  &second, &secondBytes, 0))) {
            continue;
        }
        InterlockedExchangeAdd(&c->counted, (LONG)(firstBytes + secondBytes));
        IDirectSoundCaptureBuffer_Unlock(c->buffer, first, firstBytes, second, secondBytes);
        readOffset = (readOffset + ready) % c->size;
    }
    return 0;
}

static int capture(double seconds) {
    WAVEFORMATEX format = peerFormat();
    IDirectSoundCapture* device = NULL;
    IDirectSoundNotify* notify = NULL;
    DSCBUFFERDESC desc;
    DSBPOSITIONNOTIFY positions[PEER_CHUNKS];
    struct Capture c;
    HANDLE worker;
    LONG total = (LONG)(seconds * PEER_RATE) * PEER_FRAME_BYTES;
    long waited;
    int failed = 0, i;
    memset(&c, 0, sizeof c);
    c.chunk = format.nAvgBytesPerSec / 8 > 1600 ? 1600 : format.nAvgBytesPerSec / 8;
    c.chunk -= c.chunk % format.nBlockAlign;
    c.size = PEER_CHUNKS * c.chunk;
    c.notify = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (FAILED(DirectSoundCaptureCreate(NULL, &device, NULL))) {
        return 1;
    }
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = c.size;
    desc.lpwfxFormat = &format;
    if (FAILED(IDirectSoundCapture_CreateCaptureBuffer(device, &desc, &c.buffer, NULL)) ||
        FAILED(IDirectSoundCaptureBuffer_QueryInterface(c.buffer, &IID_IDirectSoundNotify,
                                                        (void**)&notify))) {
        return 1;
    }
    for (i = 0; i < PEER_CHUNKS; ++i) {
        positions[i].dwOffset = c.chunk * (DWORD)(i + 1) - 1;
        positions[i].hEventNotify = c.notify;
    }
    IDirectSoundNotify_SetNotificationPositions(notify, PEER_CHUNKS, positions);
    IDirectSoundCaptureBuffer_Start(c.buffer, DSCBSTART_LOOPING);
    worker = CreateThread(NULL, 0, drain, &c, 0, NULL);
    /* Gives up after three times the audio and two seconds more: no device delivers. */
    for (waited = 0; c.counted < total; waited += 50) {
        if (waited > seconds * 3000 + 2000) {
            failed = 1;
            break;
        }
        peerSleepMs(50);
    }
    InterlockedExchange(&c.stop, 1);
    SetEvent(c.notify);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    IDirectSoundCaptureBuffer_Stop(c.buffer);
    IDirectSoundNotify_Release(notify);
    IDirectSoundCaptureBuffer_Release(c.buffer);
    IDirectSoundCapture_Release(device);
    CloseHandle(c.notify);
    return failed;
}

int main(int argc, char** argv) {
    double seconds = peerSeconds(argc, argv, "play SECONDS SLEEP_MS | capture SECONDS");
    peerMakeTone();
    if (strcmp(argv[1], "play") == 0) {
        return play(seconds, argc > 3 ? atol(argv[3]) : 23);
    }
    return capture(seconds);
}
