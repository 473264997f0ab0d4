/* A Windows host of qzvaudio.dll, as a user would write one: it loads the DLL with LoadLibrary,
 * looks the ten functions up with GetProcAddress and checks, one group of cases per run, what a
 * host relies on.
 *
 *   qzv_dll_host DLL exports     the table of exports, NULL handles, destroy, the version
 *   qzv_dll_host DLL no-device   no sound device: play init fails, capture waits quietly
 *   qzv_dll_host DLL loopback    a tone played and captured back, the callback's thread, deinit
 *   qzv_dll_host DLL formats     the same through a table of formats
 *   qzv_dll_host DLL cycles      create/init/deinit/destroy rounds leave no thread behind
 *   qzv_dll_host DLL apartments  capture create on a thread with and without COM of its own
 *   qzv_dll_host DLL unload      FreeLibrary while a handle plays or captures
 *   qzv_dll_host DLL server-capture DIR   capture while the sound server is stopped (SIGSTOP),
 *                                continued, killed and started again, by OwnSoundServer.sh
 *   qzv_dll_host DLL server-playback DIR  the same under a playing handle
 *   qzv_dll_host DLL server-exit DIR      handles destroyed from atexit, the server stopped
 *
 * Exit status 0 when every case held, 1 when one failed, 77 when the machine is not what the
 * group needs (a sound device, or none). */
#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qzvaudio.h"

#define SKIPPED 77

/* The exports, in the header's pointer types: they carry the library's calling convention
 * whatever the compiler's default. */
static struct {
    PFN_QZVAudioCapture_create captureCreate;
    PFN_QZVAudioCapture_init captureInit;
    PFN_QZVAudioCapture_getData captureGetData;
    PFN_QZVAudioCapture_deinit captureDeinit;
    PFN_QZVAudioCapture_destroy captureDestroy;
    PFN_QZVAudioPlay_create playCreate;
    PFN_QZVAudioPlay_init playInit;
    PFN_QZVAudioPlay_playData playData;
    PFN_QZVAudioPlay_deinit playDeinit;
    PFN_QZVAudioPlay_destroy playDestroy;
} api;

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* GetProcAddress gives a generic function pointer; each is cast to its real type once here. */
static void (*lookUp(HMODULE dll, const char* name))(void) {
    void (*function)(void) = (void (*)(void))GetProcAddress(dll, name);
    if (function == NULL) {
        fprintf(stderr, "FAILED: %s is not exported\n", name);
        ++failures;
    }
    return function;
}

static int loadApi(HMODULE dll) {
    api.captureCreate = (PFN_QZVAudioCapture_create)lookUp(dll, "QZVAudioCapture_create");
    api.captureInit = (PFN_QZVAudioCapture_init)lookUp(dll, "QZVAudioCapture_init");
    api.captureGetData = (PFN_QZVAudioCapture_getData)lookUp(dll, "QZVAudioCapture_getData");
    api.captureDeinit = (PFN_QZVAudioCapture_deinit)lookUp(dll, "QZVAudioCapture_deinit");
    api.captureDestroy = (PFN_QZVAudioCapture_destroy)lookUp(dll, "QZVAudioCapture_destroy");
    api.playCreate = (PFN_QZVAudioPlay_create)lookUp(dll, "QZVAudioPlay_create");
    api.playInit = (PFN_QZVAudioPlay_init)lookUp(dll, "QZVAudioPlay_init");
    api.playData = (PFN_QZVAudioPlay_playData)lookUp(dll, "QZVAudioPlay_playData");
    api.playDeinit = (PFN_QZVAudioPlay_deinit)lookUp(dll, "QZVAudioPlay_deinit");
    api.playDestroy = (PFN_QZVAudioPlay_destroy)lookUp(dll, "QZVAudioPlay_destroy");
    return failures == 0;
}

/* ---- What the capture callback saw ------------------------------------------------------ */

#define CAPTURE_CAPACITY (4u << 20)

static struct {
    unsigned char bytes[CAPTURE_CAPACITY];
    volatile LONG stored; /* bytes kept in `bytes` */
    volatile LONG total;  /* bytes delivered */
    volatile LONG calls;
    volatile LONG brokenPieces; /* not a whole number of chunks (and so of frames) */
    volatile LONG onCaller;     /* calls on the thread that called init */
    volatile LONG late;         /* calls once deinit had returned */
    volatile LONG deinitReturned;
    DWORD callerThread;
    uint32_t chunkBytes;
} seen;

static void resetSeen(uint32_t chunkBytes) {
    seen.stored = seen.total = seen.calls = seen.brokenPieces = 0;
    seen.onCaller = seen.late = seen.deinitReturned = 0;
    seen.callerThread = GetCurrentThreadId();
    seen.chunkBytes = chunkBytes;
}

static void QZVAUDIO_CALL onCaptured(void* userData, const void* data, uint32_t bytes) {
    LONG stored = seen.stored;
    (void)userData;
    InterlockedIncrement(&seen.calls);
    if (seen.deinitReturned) {
        InterlockedIncrement(&seen.late);
    }
    if (GetCurrentThreadId() == seen.callerThread) {
        InterlockedIncrement(&seen.onCaller);
    }
    if (bytes == 0 || seen.chunkBytes == 0 || bytes % seen.chunkBytes != 0) {
        InterlockedIncrement(&seen.brokenPieces);
    }
    if ((uint32_t)stored + bytes <= CAPTURE_CAPACITY) {
        memcpy(seen.bytes + stored, data, bytes);
        seen.stored = stored + (LONG)bytes;
    }
    InterlockedExchangeAdd(&seen.total, (LONG)bytes);
}

/* ---- Formats, tones and their measure ---------------------------------------------------- */

typedef struct {
    int32_t channels, rate, bits;
} Format;

static uint32_t frameBytes(Format f) {
    return (uint32_t)(f.channels * f.bits / 8);
}

/* An eighth of a second or 1600 bytes, whichever is smaller, in whole frames. */
static uint32_t chunkBytesOf(Format f) {
    uint32_t frame = frameBytes(f), size = (uint32_t)f.rate * frame / 8;
    if (size > 1600)
        size = 1600;
    return size - size % frame;
}

#define TONE_HZ 440.0
#define PI 3.14159265358979323846

static void writeSample(unsigned char* at, int bits, double value) {
    long v;
    if (bits == 8) {
        *at = (unsigned char)(128 + (int)floor(value * 127.0 + 0.5));
        return;
    }
    v = (long)floor(value * (bits == 16 ? 32767.0 : 8388607.0) + 0.5);
    at[0] = (unsigned char)(v & 0xFF);
    at[1] = (unsigned char)((v >> 8) & 0xFF);
    if (bits == 24)
        at[2] = (unsigned char)((v >> 16) & 0xFF);
}

static double readSample(const unsigned char* at, int bits) {
    long v;
    if (bits == 8)
        return (at[0] - 128) / 128.0;
    if (bits == 16)
        return (short)(at[0] | (at[1] << 8)) / 32768.0;
    v = (long)at[0] | ((long)at[1] << 8) | ((long)at[2] << 16);
    if (v & 0x800000L)
        v -= 0x1000000L;
    return v / 8388608.0;
}

/* Plays `seconds` of a 440 Hz sine at half scale, every channel alike, 4096 bytes at a time,
 * waiting a little whenever the ring is full. Returns the bytes queued. */
static long playTone(QZVAudioPlay* play, Format f, double seconds) {
    static unsigned char block[4096];
    uint32_t frame = frameBytes(f), framesPerBlock = sizeof block / frame;
    long total = (long)(seconds * f.rate), done = 0, queued = 0;
    DWORD deadline = GetTickCount() + (DWORD)(seconds * 1000) + 3000;
    while (done < total && (LONG)(GetTickCount() - deadline) < 0) {
        uint32_t n =
            total - done < (long)framesPerBlock ? (uint32_t)(total - done) : framesPerBlock;
        uint32_t i;
        int c;
        int32_t result;
        for (i = 0; i < n; ++i) {
            double value = 0.5 * sin(2.0 * PI * TONE_HZ * (double)(done + i) / f.rate);
            for (c = 0; c < f.channels; ++c) {
                writeSample(block + i * frame + c * (f.bits / 8), f.bits, value);
            }
        }
        result = api.playData(play, block, (int32_t)(n * frame));
        if (result == (int32_t)(n * frame)) {
            done += n;
            queued += result;
        } else if (result == 0) {
            Sleep(5);
        } else {
            fprintf(stderr, "playData returned %ld\n", (long)result);
            break;
        }
    }
    return queued;
}

typedef struct {
    double rms, share;
} ToneMeasure;

/* A window's level and the share of its energy that lies at 440 Hz (Goertzel), first channel. */
static ToneMeasure measureWindow(const unsigned char* frames, Format f, long count) {
    double coefficient = 2.0 * cos(2.0 * PI * TONE_HZ / f.rate), s1 = 0, s2 = 0, energy = 0;
    ToneMeasure m = {0, 0};
    long i;
    for (i = 0; i < count; ++i) {
        double x = readSample(frames + i * frameBytes(f), f.bits), s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += x * x;
    }
    if (energy > 0) {
        m.rms = sqrt(energy / count);
        m.share = 2.0 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / ((double)count * energy);
    }
    return m;
}

/* The tenth of a second captured with the most energy at 440 Hz. The loudest one would not do:
 * when an 8-bit stream runs dry, Wine plays zero bytes (full negative scale), louder still. */
static ToneMeasure measureTone(Format f) {
    ToneMeasure best = {0, 0};
    double bestPower = 0;
    uint32_t frame = frameBytes(f);
    long frames = (long)((uint32_t)seen.stored / frame), window = f.rate / 10, start;
    for (start = 0; start + window <= frames; start += window / 2) {
        ToneMeasure m = measureWindow(seen.bytes + start * frame, f, window);
        if (m.rms * m.rms * m.share > bestPower) {
            bestPower = m.rms * m.rms * m.share;
            best = m;
        }
    }
    return best;
}

/* Waits until the callback has had `bytes` or the deadline passed. */
static void waitForCaptured(LONG bytes, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (seen.total < bytes && GetTickCount() - start < milliseconds)
        Sleep(10);
}

/* Captures while playing a tone in the same format; 0 when the output would not open. */
static int loopTone(Format f, ToneMeasure* tone) {
    QZVAudioCapture* capture = api.captureCreate();
    QZVAudioPlay* play = api.playCreate();
    int opened = 0;
    resetSeen(chunkBytesOf(f));
    expect(capture != NULL && play != NULL, "create");
    if (capture != NULL && play != NULL &&
        api.captureInit(capture, f.channels, f.rate, f.bits, onCaptured, NULL) == 0 &&
        api.playInit(play, f.channels, f.rate, f.bits) == 0) {
        long bytesPerSecond = (long)f.rate * (long)frameBytes(f);
        opened = 1;
        /* Let capture get going, then the tone, then what is still on its way. */
        waitForCaptured((LONG)(bytesPerSecond / 10), 3000);
        expect(playTone(play, f, 0.4) > 0, "tone queued");
        waitForCaptured((LONG)(bytesPerSecond * 9 / 10), 3000);
        Sleep(100);
        expect(api.captureDeinit(capture) == 0, "capture deinit");
        InterlockedExchange(&seen.deinitReturned, 1);
        expect(api.playDeinit(play) == 0, "play deinit");
        *tone = measureTone(f);
    }
    api.captureDestroy(capture);
    api.playDestroy(play);
    return opened;
}

/* ---- Groups ------------------------------------------------------------------------------ */

static void checkVersion(const char* path) {
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path, &ignored);
    void* info = size != 0 ? malloc(size) : NULL;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    expect(info != NULL && GetFileVersionInfoA(path, 0, size, info) &&
               VerQueryValueA(info, "\\", (void**)&fixed, &length) && fixed != NULL,
           "the DLL carries a version resource");
    if (fixed != NULL) {
        expect(fixed->dwFileVersionMS ==
                       (DWORD)MAKELONG(QZVAUDIO_VERSION_MINOR, QZVAUDIO_VERSION_MAJOR) &&
                   HIWORD(fixed->dwFileVersionLS) == QZVAUDIO_VERSION_PATCH,
               "the version resource holds the header's version");
        expect(((fixed->dwFileFlags & fixed->dwFileFlagsMask & VS_FF_DEBUG) != 0) ==
                   (QZV_DEBUG_BUILD != 0),
               "the version resource marks a Debug build, and only that, VS_FF_DEBUG");
    }
    if (info != NULL) {
        static const char* const names[] = {"CompanyName", "LegalCopyright", "FileDescription"};
        size_t i;
        for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
            char query[64];
            char* text = NULL;
            snprintf(query, sizeof query, "\\StringFileInfo\\040904b0\\%s", names[i]);
            expect(
                VerQueryValueA(info, query, (void**)&text, &length) && text != NULL && length > 1,
                query);
        }
    }
    free(info);
}

static int groupExports(const char* path) {
    unsigned char block[64] = {0};
    QZVAudioCapture* capture;
    QZVAudioPlay* play;
    expect(api.playDestroy == api.captureDestroy, "both destroy names are one function");

    expect(api.captureInit(NULL, 1, 16000, 16, onCaptured, NULL) == -1, "capture init, NULL");
    expect(api.captureGetData(NULL, block, 64) == -1, "capture getData, NULL");
    expect(api.captureDeinit(NULL) == -1, "capture deinit, NULL");
    expect(api.captureDestroy(NULL) == 0, "capture destroy, NULL");
    expect(api.playInit(NULL, 2, 44100, 16) == -1, "play init, NULL");
    expect(api.playData(NULL, block, 64) == -1, "play data, NULL");
    expect(api.playDeinit(NULL) == -1, "play deinit, NULL");
    expect(api.playDestroy(NULL) == 0, "play destroy, NULL");

    capture = api.captureCreate();
    play = api.playCreate();
    expect(capture != NULL && play != NULL, "create");
    expect(api.captureGetData(capture, block, 64) == -1, "getData is never offered");
    expect(api.playData(play, block, 64) == -1, "play data before init");
    expect(api.playDeinit(play) == 0, "play deinit before init");
    expect(api.captureDeinit(capture) == 0, "capture deinit before init");
    expect(api.captureDestroy(play) == 0, "a playback handle through the capture destroy");
    expect(api.playDestroy(capture) == 0, "a capture handle through the playback destroy");

    checkVersion(path);
    return 0;
}

/* Whether the default output opens for the format: the groups that need a device ask first. */
static int outputOpens(int32_t channels, int32_t rate, int32_t bits) {
    QZVAudioPlay* probe = api.playCreate();
    int opens = api.playInit(probe, channels, rate, bits) == 0;
    api.playDestroy(probe);
    return opens;
}

static int groupNoDevice(void) {
    Format f = {1, 8000, 16};
    QZVAudioPlay* play = api.playCreate();
    QZVAudioCapture* capture = api.captureCreate();
    DWORD start;
    if (api.playInit(play, 2, 44100, 16) == 0) {
        fprintf(stderr, "an output device opened: this group needs a machine without one\n");
        api.playDestroy(play);
        api.captureDestroy(capture);
        return SKIPPED;
    }
    expect(api.playData(play, "x", 1) == -1, "no data into a device that did not open");
    expect(api.playDeinit(play) == 0, "play deinit after a failed init");

    resetSeen(chunkBytesOf(f));
    expect(api.captureInit(capture, f.channels, f.rate, f.bits, onCaptured, NULL) == 0,
           "capture init without a device still answers 0");
    Sleep(2300); /* two silent seconds: the worker has retried twice */
    start = GetTickCount();
    expect(api.captureDeinit(capture) == 0, "capture deinit");
    expect(GetTickCount() - start <= 1500, "deinit returns within about a second");
    expect(seen.calls == 0, "no callback without a device");
    expect(api.captureDestroy(capture) == 0 && api.playDestroy(play) == 0, "destroy");
    return 0;
}

static int groupLoopback(void) {
    Format f = {2, 44100, 16};
    ToneMeasure tone;
    LONG callsAtDeinit;
    if (!loopTone(f, &tone)) {
        fprintf(stderr, "no output device: this group needs a sound server\n");
        return SKIPPED;
    }
    callsAtDeinit = seen.calls;
    Sleep(300);
    printf("loopback 44100 Hz 16-bit stereo: %ld calls, %ld bytes, RMS %.3f, %.0f%% at 440 Hz\n",
           (long)seen.calls, (long)seen.total, tone.rms, 100 * tone.share);
    expect(seen.calls > 0, "the callback was called");
    expect(seen.brokenPieces == 0, "every piece is whole chunks of whole frames");
    expect(seen.onCaller == 0, "the callback never runs on the caller's thread");
    expect(seen.late == 0 && seen.calls == callsAtDeinit, "no callback once deinit returned");
    expect(tone.rms > 0.1, "the tone is heard back");
    expect(tone.share > 0.8, "what is heard is the 440 Hz tone");
    return 0;
}

static int groupFormats(void) {
    /* Wine's DirectSound capture refuses 24-bit WAVE_FORMAT_PCM (DSERR_BADFORMAT; the format
     * record is documented for 8 or 16 bits): such a capture must stay silent, as for any
     * refused format, and is said apart. Playback takes 24-bit through the wave mapper. */
    static const Format formats[] = {
        {1, 8000, 8},   {2, 8000, 8},   {1, 8000, 16},  {2, 8000, 16},  {1, 11025, 8},
        {2, 11025, 16}, {1, 22050, 16}, {2, 22050, 8},  {1, 44100, 16}, {2, 44100, 8},
        {1, 48000, 8},  {2, 48000, 16}, {2, 48000, 24},
    };
    size_t i;
    for (i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
        Format f = formats[i];
        ToneMeasure tone = {0, 0};
        char what[96];
        int opened = loopTone(f, &tone);
        sprintf(what, "%5ld Hz %2ld-bit %ld ch", (long)f.rate, (long)f.bits, (long)f.channels);
        if (!opened) {
            fprintf(stderr, "%s: the output would not open\n", what);
            return i == 0 ? SKIPPED : 1;
        }
        if (f.bits == 24 && seen.calls == 0) {
            printf("%s: not taken by this platform's capture (no data)\n", what);
            continue;
        }
        printf("%s: %ld calls, RMS %.3f, %.0f%% at 440 Hz\n", what, (long)seen.calls, tone.rms,
               100 * tone.share);
        expect(seen.brokenPieces == 0 && seen.onCaller == 0 && seen.late == 0, what);
        expect(tone.rms > 0.1 && tone.share > 0.8, what);
    }
    return 0;
}

static long threadsOfThisProcess(void) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    long count = 0;
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    entry.dwSize = sizeof entry;
    if (Thread32First(snapshot, &entry)) {
        do {
            if (entry.th32OwnerProcessID == GetCurrentProcessId())
                ++count;
            entry.dwSize = sizeof entry;
        } while (Thread32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return count;
}

static void oneRound(void) {
    QZVAudioCapture* capture = api.captureCreate();
    QZVAudioPlay* play = api.playCreate();
    static const unsigned char silence[4096] = {0};
    resetSeen(chunkBytesOf((Format){2, 48000, 16}));
    expect(api.captureInit(capture, 2, 48000, 16, onCaptured, NULL) == 0, "capture init");
    expect(api.playInit(play, 2, 48000, 16) == 0, "play init");
    api.playData(play, silence, sizeof silence);
    waitForCaptured(1, 3000);
    expect(seen.calls > 0, "each round captures");
    expect(api.captureDeinit(capture) == 0 && api.playDeinit(play) == 0, "deinit");
    expect(api.captureDestroy(capture) == 0 && api.playDestroy(play) == 0, "destroy");
}

static int groupCycles(void) {
    long before, after;
    int round;
    if (!outputOpens(2, 48000, 16)) {
        fprintf(stderr, "no output device: this group needs a sound server\n");
        return SKIPPED;
    }
    /* Wine starts some threads of its own once, on first use: the first round pays for them. */
    oneRound();
    Sleep(200);
    before = threadsOfThisProcess();
    for (round = 0; round < 5; ++round)
        oneRound();
    Sleep(200);
    after = threadsOfThisProcess();
    printf("threads after the first round %ld, after five more %ld\n", before, after);
    expect(before > 0 && after <= before, "create/init/deinit/destroy rounds leave no thread");
    return 0;
}

/* One row of the apartments group, on a thread of its own: COM as the host left it before
 * capture create (none, or a multithreaded apartment), and what create must leave. */
typedef struct {
    const char* what;
    int hostInitialisesMta;
    HRESULT mtaAfterCreate; /* what CoInitializeEx(MTA) answers once create has run */
    int captured;
} ApartmentRow;

static DWORD WINAPI apartmentRow(LPVOID parameter) {
    ApartmentRow* row = (ApartmentRow*)parameter;
    Format f = {1, 16000, 16};
    QZVAudioCapture* capture;
    HRESULT after;
    if (row->hostInitialisesMta)
        expect(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)), row->what);
    capture = api.captureCreate();
    after = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (SUCCEEDED(after))
        CoUninitialize();
    expect(after == row->mtaAfterCreate, row->what);
    resetSeen(chunkBytesOf(f));
    expect(api.captureInit(capture, f.channels, f.rate, f.bits, onCaptured, NULL) == 0, row->what);
    waitForCaptured(3200, 3000);
    row->captured = seen.total >= 3200;
    expect(api.captureDeinit(capture) == 0 && api.captureDestroy(capture) == 0, row->what);
    return 0;
}

static int groupApartments(void) {
    /* Without COM, create makes the thread a single-threaded apartment (an MTA is then refused
     * as a change of mode); a host's MTA stays one. Capture delivers either way. */
    ApartmentRow rows[] = {
        {"no COM before create: a single-threaded apartment after", 0, RPC_E_CHANGED_MODE, 0},
        {"the host's multithreaded apartment stays one", 1, S_FALSE, 0},
    };
    size_t i;
    if (!outputOpens(1, 16000, 16)) {
        fprintf(stderr, "no sound server: this group needs one\n");
        return SKIPPED;
    }
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        HANDLE thread = CreateThread(NULL, 0, apartmentRow, &rows[i], 0, NULL);
        expect(thread != NULL && WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0, "row ends");
        if (thread != NULL)
            CloseHandle(thread);
        printf("%s: %s\n", rows[i].what, rows[i].captured ? "captures" : "NO DATA");
        expect(rows[i].captured, rows[i].what);
    }
    return 0;
}

/* One row of the unload group: a handle left open across the host's FreeLibrary. */
typedef struct {
    const char* what;
    int capture; /* else playback */
} UnloadRow;

static int moduleLoaded(const char* path) {
    const char* name = strrchr(path, '\\') != NULL ? strrchr(path, '\\') + 1 : path;
    if (strrchr(name, '/') != NULL)
        name = strrchr(name, '/') + 1;
    return GetModuleHandleA(name) != NULL;
}

/* The host lets go of its only reference while the handle runs: the library's threads and the
 * device's callbacks keep it loaded, so nothing faults. Loaded again, the same handle is
 * destroyed; the library then unloads, leaving no thread behind. Frees *dll. */
static void unloadWithHandleOpen(const char* path, HMODULE* dll, UnloadRow row, long threads) {
    static unsigned char silence[4096];
    Format f = {2, 44100, 16};
    void* handle;
    long during;
    resetSeen(chunkBytesOf(f));
    if (row.capture) {
        handle = api.captureCreate();
        expect(api.captureInit((QZVAudioCapture*)handle, f.channels, f.rate, f.bits, onCaptured,
                               NULL) == 0,
               row.what);
        waitForCaptured(1, 3000);
    } else {
        int i;
        handle = api.playCreate();
        expect(api.playInit((QZVAudioPlay*)handle, f.channels, f.rate, f.bits) == 0, row.what);
        for (i = 0; i < 8; ++i)
            api.playData((QZVAudioPlay*)handle, silence, sizeof silence); /* about 0.2 s */
    }
    expect(FreeLibrary(*dll), "FreeLibrary with a handle open");
    *dll = NULL;
    Sleep(500); /* the worker's chunks, the device's completions, run on */
    expect(moduleLoaded(path), "the library stays loaded while its handle runs");
    during = seen.total;
    if (row.capture) {
        waitForCaptured(during + 1, 3000);
        expect(seen.total > during, "capture goes on calling back after the unload");
    }
    *dll = LoadLibraryA(path);
    expect(*dll != NULL && loadApi(*dll), "loaded again");
    expect(api.captureDestroy(handle) == 0, "destroyed through the library loaded again");
    expect(FreeLibrary(*dll), "FreeLibrary once the handle is gone");
    *dll = NULL;
    Sleep(300);
    expect(!moduleLoaded(path), "the library unloads once its handles are gone");
    printf("%s: threads %ld before, %ld after\n", row.what, threads, threadsOfThisProcess());
    expect(threadsOfThisProcess() <= threads, "the library's threads end with its handles");
}

static int groupUnload(const char* path, HMODULE* dll) {
    static const UnloadRow rows[] = {
        {"capturing handle open across FreeLibrary", 1},
        {"playing handle open across FreeLibrary", 0},
    };
    size_t i;
    long threads;
    if (!outputOpens(2, 44100, 16)) {
        fprintf(stderr, "no sound server: this group needs one\n");
        return SKIPPED;
    }
    oneRound(); /* Wine's own threads, started on first use */
    Sleep(200);
    threads = threadsOfThisProcess();
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        if (*dll == NULL) {
            *dll = LoadLibraryA(path);
            expect(*dll != NULL && loadApi(*dll), "load");
        }
        unloadWithHandleOpen(path, dll, rows[i], threads);
    }
    return 0;
}

/* ---- A sound server of the test's own, stopped and killed on request ---------------------- */

static const char* serverDir = NULL;
static int serverAsks = 0;

/* Asks OwnSoundServer.sh to stop, cont(inue), kill or start the server, and waits for it. */
static void askServer(const char* verb) {
    char ask[MAX_PATH], written[MAX_PATH], done[MAX_PATH];
    DWORD start = GetTickCount();
    FILE* file;
    ++serverAsks;
    sprintf(written, "%s/asking.%d", serverDir, serverAsks);
    sprintf(ask, "%s/ask.%d", serverDir, serverAsks);
    sprintf(done, "%s/done.%d", serverDir, serverAsks);
    file = fopen(written, "w");
    expect(file != NULL, "the request can be written");
    if (file == NULL)
        return;
    fputs(verb, file);
    fclose(file);
    MoveFileA(written, ask); /* whole, or not there */
    while (GetFileAttributesA(done) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 20000)
        Sleep(10);
    expect(GetFileAttributesA(done) != INVALID_FILE_ATTRIBUTES, verb);
}

/* The worst time each call took, against its bound. */
static void checkTime(const char* what, DWORD elapsed, DWORD bound) {
    printf("%-52s %5lu ms (bound %lu)\n", what, (unsigned long)elapsed, (unsigned long)bound);
    expect(elapsed <= bound, what);
}

#define TIMED(what, bound, call)                             \
    do {                                                     \
        DWORD timedStart = GetTickCount();                   \
        expect((call), what);                                \
        checkTime(what, GetTickCount() - timedStart, bound); \
    } while (0)

#define CAPTURE_DEINIT_BOUND 1500
#define CAPTURE_INIT_BOUND 3000
#define PLAYBACK_DEINIT_BOUND 400
#define PLAYBACK_INIT_BOUND 3000

static QZVAudioCapture* startCapture(Format f) {
    QZVAudioCapture* capture = api.captureCreate();
    resetSeen(chunkBytesOf(f));
    expect(api.captureInit(capture, f.channels, f.rate, f.bits, onCaptured, NULL) == 0, "init");
    waitForCaptured(3200, 3000);
    expect(seen.total >= 3200, "capture delivers");
    return capture;
}

/* Capture over a sound server that stops answering, then answers again; one that is killed
 * and started again. Every call that may wait on the device is timed against the header's
 * bounds; afterwards capture works again and the threads left to the stalled calls end. */
static int groupServerCapture(const char* path, HMODULE* dll) {
    Format f = {2, 44100, 16};
    QZVAudioCapture* capture;
    long threads, now;
    DWORD start;
    oneRound(); /* Wine's own threads, started on first use */
    Sleep(200);
    threads = threadsOfThisProcess();

    /* Stopped under a capturing handle; the watchdog meets the silence first. */
    capture = startCapture(f);
    askServer("stop");
    Sleep(2500);
    TIMED("capture deinit, server stopped", CAPTURE_DEINIT_BOUND, api.captureDeinit(capture) == 0);
    TIMED("capture init again, server stopped", CAPTURE_INIT_BOUND,
          api.captureInit(capture, f.channels, f.rate, f.bits, onCaptured, NULL) == 0);
    Sleep(1500);
    TIMED("capture destroy, server stopped", CAPTURE_DEINIT_BOUND,
          api.captureDestroy(capture) == 0);
    capture = api.captureCreate();
    TIMED("capture init, new handle, server stopped", CAPTURE_INIT_BOUND,
          api.captureInit(capture, f.channels, f.rate, f.bits, onCaptured, NULL) == 0);
    TIMED("capture deinit straight after, server stopped", CAPTURE_DEINIT_BOUND,
          api.captureDeinit(capture) == 0);
    api.captureDestroy(capture);
    /* The host unloads while calls are left to the library's threads: they keep it loaded
     * until the server answers, then end, and it goes. */
    expect(FreeLibrary(*dll), "FreeLibrary with calls left on a stopped server");
    *dll = NULL;
    expect(moduleLoaded(path), "the library stays loaded while calls left to it run");
    askServer("cont");
    start = GetTickCount();
    while (moduleLoaded(path) && GetTickCount() - start < 10000)
        Sleep(20);
    expect(!moduleLoaded(path), "the library unloads once the calls left to it end");
    *dll = LoadLibraryA(path);
    expect(*dll != NULL && loadApi(*dll), "loaded again");
    capture = startCapture(f);
    printf("after the server answers again: %ld bytes captured\n", (long)seen.total);
    api.captureDestroy(capture);
    start = GetTickCount();
    while ((now = threadsOfThisProcess()) > threads && GetTickCount() - start < 10000)
        Sleep(50);
    printf("threads: %ld before, %ld once the server answered\n", threads, now);
    expect(now <= threads, "the threads left to stalled calls end once the device answers");

    /* Killed and started again under a capturing handle: the same handle heals. */
    capture = startCapture(f);
    askServer("kill");
    Sleep(1500);
    askServer("start");
    resetSeen(chunkBytesOf(f));
    start = GetTickCount();
    waitForCaptured(3200, 10000);
    printf("capture back %lu ms after the server was started again\n",
           (unsigned long)(GetTickCount() - start));
    expect(seen.total >= 3200, "capture heals on the same handle");
    TIMED("capture deinit, server back", CAPTURE_DEINIT_BOUND, api.captureDeinit(capture) == 0);
    api.captureDestroy(capture);
    return 0;
}

/* A 440 Hz tone pushed in real time for `ms`, whatever the ring answers: the bytes taken, and
 * the slowest playData call. */
typedef struct {
    long taken;
    DWORD slowestCall;
    int refused; /* playData answered -1 */
} Pushed;

static Pushed pushTone(QZVAudioPlay* play, DWORD ms) {
    static unsigned char block[4096];
    static long phase = 0;
    Pushed p = {0, 0, 0};
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        long i;
        DWORD before, took;
        int32_t result;
        for (i = 0; i < 1024; ++i) {
            double value = 0.5 * sin(2.0 * PI * TONE_HZ * (double)(phase + i) / 44100);
            writeSample(block + 4 * i, 16, value);
            writeSample(block + 4 * i + 2, 16, value);
        }
        before = GetTickCount();
        result = api.playData(play, block, sizeof block);
        took = GetTickCount() - before;
        if (took > p.slowestCall)
            p.slowestCall = took;
        if (result == (int32_t)sizeof block) {
            p.taken += result;
            phase += 1024;
        } else if (result == 0) {
            Sleep(5);
        } else {
            p.refused = 1;
            break;
        }
    }
    return p;
}

/* Waits until this process has at most `threads` threads again; false when it does not. */
static int threadsBackTo(long threads, DWORD ms) {
    DWORD start = GetTickCount();
    while (threadsOfThisProcess() > threads && GetTickCount() - start < ms)
        Sleep(50);
    return threadsOfThisProcess() <= threads;
}

/* Inits play, pushes the tone for a second, asks the server to `verb` (stop, kill) and pushes
 * on for three seconds: what was pushed then, and at what share of real time it was taken.
 * playData never answers -1 while the server is `away` (a word for the messages). */
static Pushed pushWhileAway(QZVAudioPlay* play, const char* verb, const char* away, double* rate) {
    char what[96];
    Pushed p;
    expect(api.playInit(play, 2, 44100, 16) == 0, "init");
    pushTone(play, 1000);
    askServer(verb);
    p = pushTone(play, 3000);
    *rate = p.taken / (44100.0 * 4) / 3.0;
    printf("  playData while %s: %.2f x real time, slowest call %lu ms\n", away, *rate,
           (unsigned long)p.slowestCall);
    sprintf(what, "playData never answers -1 while the server is %s", away);
    expect(!p.refused, what);
    return p;
}

/* Playback over a sound server stopped under a playing handle, then killed and started again:
 * every call is timed against the header's bounds, the ring is taken at about real time while
 * the server is away, and the tone is heard again on the same handle once it is back. */
static int groupServerPlayback(void) {
    QZVAudioPlay* play = api.playCreate();
    QZVAudioPlay* second;
    QZVAudioCapture* capture;
    Pushed p;
    long threadsIdle, threadsPlaying;
    double rate;
    ToneMeasure tone;
    Format f = {2, 44100, 16};
    if (api.playInit(play, 2, 44100, 16) != 0) {
        api.playDestroy(play);
        fprintf(stderr, "no output device: this group needs a sound server\n");
        return SKIPPED;
    }
    p = pushTone(play, 1000);
    threadsPlaying = threadsOfThisProcess();
    expect(api.playDeinit(play) == 0, "deinit");
    Sleep(200);
    threadsIdle = threadsOfThisProcess();
    printf("threads: %ld idle, %ld while playing\n", threadsIdle, threadsPlaying);

    printf("server stopped under a playing handle:\n");
    p = pushWhileAway(play, "stop", "stopped", &rate);
    expect(p.slowestCall <= 100, "playData never waits on the stopped server");
    TIMED("playback deinit, server stopped", PLAYBACK_DEINIT_BOUND, api.playDeinit(play) == 0);
    TIMED("playback init again fails, server stopped", PLAYBACK_INIT_BOUND,
          api.playInit(play, 2, 44100, 16) == -1);
    TIMED("playback destroy, server stopped", PLAYBACK_DEINIT_BOUND, api.playDestroy(play) == 0);
    second = api.playCreate();
    TIMED("playback init, new handle, server stopped", PLAYBACK_INIT_BOUND,
          api.playInit(second, 2, 44100, 16) == -1);
    TIMED("its destroy, server stopped", PLAYBACK_DEINIT_BOUND, api.playDestroy(second) == 0);
    askServer("cont");
    expect(threadsBackTo(threadsIdle, 10000), "what was left ends once the server goes on");

    printf("server killed and started again under a playing handle:\n");
    play = api.playCreate();
    capture = api.captureCreate();
    p = pushWhileAway(play, "kill", "away", &rate);
    expect(rate >= 0.7 && rate <= 1.3, "playback is taken at about real time while away");
    askServer("start");
    resetSeen(chunkBytesOf(f));
    expect(api.captureInit(capture, 2, 44100, 16, onCaptured, NULL) == 0, "capture init");
    p = pushTone(play, 1000); /* the device is opened again meanwhile */
    resetSeen(chunkBytesOf(f));
    p = pushTone(play, 1500);
    expect(!p.refused, "playData never answers -1 once the server is back");
    expect(api.captureDeinit(capture) == 0, "capture deinit");
    tone = measureTone(f);
    printf("  heard again on the same handle: RMS %.3f, %.0f%% at 440 Hz\n", tone.rms,
           100 * tone.share);
    expect(tone.rms > 0.1 && tone.share > 0.8, "the tone is heard again on the same handle");
    TIMED("playback deinit, server back", PLAYBACK_DEINIT_BOUND, api.playDeinit(play) == 0);
    TIMED("playback destroy, server back", PLAYBACK_DEINIT_BOUND, api.playDestroy(play) == 0);
    api.captureDestroy(capture);
    expect(threadsBackTo(threadsIdle, 10000), "no thread is left behind");
    return 0;
}

/* Handles destroyed from an atexit handler while the server is stopped: each destroy leaves its
 * call to the library's thread within its bound and the process ends, without waiting for the
 * calls left behind. */
static QZVAudioPlay* exitPlay = NULL;
static QZVAudioCapture* exitCapture = NULL;

static void destroyAtExit(void) {
    DWORD start = GetTickCount(), took;
    api.playDestroy(exitPlay);
    api.captureDestroy(exitCapture);
    took = GetTickCount() - start;
    checkTime("both destroyed from atexit, server stopped", took,
              PLAYBACK_DEINIT_BOUND + CAPTURE_DEINIT_BOUND);
    fflush(stdout);
    if (failures != 0)
        _exit(1);
}

static int groupServerExit(HMODULE* dll) {
    Format f = {2, 44100, 16};
    exitPlay = api.playCreate();
    expect(api.playInit(exitPlay, f.channels, f.rate, f.bits) == 0, "init");
    pushTone(exitPlay, 500);
    exitCapture = startCapture(f);
    askServer("stop");
    Sleep(500);
    atexit(destroyAtExit);
    *dll = NULL; /* no FreeLibrary: the handles are destroyed after main returns */
    return 0;
}

int main(int argc, char** argv) {
    HMODULE dll;
    int status = 1;
    const char* group = argc > 2 ? argv[2] : "";
    if (argc != 3 && argc != 4) {
        fprintf(stderr,
                "usage: %s DLL exports|no-device|loopback|formats|cycles|apartments|unload\n"
                "       %s DLL server-capture|server-playback|server-exit DIR (run by "
                "OwnSoundServer.sh)\n",
                argv[0], argv[0]);
        return 2;
    }
    serverDir = argc == 4 ? argv[3] : NULL;
    dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        fprintf(stderr, "FAILED: LoadLibrary(%s): error %lu\n", argv[1], GetLastError());
        return 1;
    }
    if (loadApi(dll)) {
        if (strcmp(group, "exports") == 0)
            status = groupExports(argv[1]);
        else if (strcmp(group, "no-device") == 0)
            status = groupNoDevice();
        else if (strcmp(group, "loopback") == 0)
            status = groupLoopback();
        else if (strcmp(group, "formats") == 0)
            status = groupFormats();
        else if (strcmp(group, "cycles") == 0)
            status = groupCycles();
        else if (strcmp(group, "apartments") == 0)
            status = groupApartments();
        else if (strcmp(group, "unload") == 0)
            status = groupUnload(argv[1], &dll);
        else if (strcmp(group, "server-capture") == 0 && serverDir != NULL)
            status = groupServerCapture(argv[1], &dll);
        else if (strcmp(group, "server-playback") == 0 && serverDir != NULL)
            status = groupServerPlayback();
        else if (strcmp(group, "server-exit") == 0 && serverDir != NULL)
            status = groupServerExit(&dll);
        else
            fprintf(stderr, "unknown group %s\n", group), status = 2;
    }
    if (dll != NULL)
        expect(FreeLibrary(dll), "FreeLibrary");
    if (failures != 0)
        return 1;
    return status;
}
