/*
 * A host program that loads qzvaudio at run time, plays a one-second 440 Hz tone on the default
 * output device and records from the default capture device while it plays, so a capture
 * device that hears the output (a sound server's monitor, a microphone) records the tone. The
 * same file builds on Linux (dlopen) and on Windows (LoadLibrary):
 *
 *   cc -I<prefix>/include -o tone_and_record tone_and_record.c -ldl -lm
 *   LD_LIBRARY_PATH=<prefix>/lib ./tone_and_record
 *
 *   i686-w64-mingw32-gcc -I<kit>/include -o tone_and_record.exe tone_and_record.c
 *   cl /I<kit>\include tone_and_record.c          (qzvaudio.dll beside it or on the PATH)
 *
 * It needs no import library: only the header, for the pointer types and QZVAUDIO_SONAME. It
 * exits 0 also on a machine without sound devices, after saying so; with --require-device it
 * exits 1 unless the tone was played and a second of audio was recorded. It exits 2 when the
 * library cannot be loaded or answers outside its documented results.
 */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "qzvaudio.h"

/* The ten functions, looked up by name into the header's pointer types: they carry the calling
 * convention the functions are exported with, which a pointer type of the host's own may not. */
struct QzvApi {
    PFN_QZVAudioPlay_create playCreate;
    PFN_QZVAudioPlay_init playInit;
    PFN_QZVAudioPlay_playData playData;
    PFN_QZVAudioPlay_deinit playDeinit;
    PFN_QZVAudioPlay_destroy playDestroy;
    PFN_QZVAudioCapture_create captureCreate;
    PFN_QZVAudioCapture_init captureInit;
    PFN_QZVAudioCapture_getData captureGetData;
    PFN_QZVAudioCapture_deinit captureDeinit;
    PFN_QZVAudioCapture_destroy captureDestroy;
};

#ifdef _WIN32
typedef HMODULE Library;

static Library openLibrary(void) {
    return LoadLibraryA(QZVAUDIO_SONAME);
}

static void closeLibrary(Library library) {
    FreeLibrary(library);
}

static void sayWhyNot(const char* what) {
    fprintf(stderr, "%s: Windows error %lu\n", what, (unsigned long)GetLastError());
}

static void sleepMs(long ms) {
    Sleep((DWORD)ms);
}

/* GetProcAddress gives a FARPROC; its bytes go into the typed pointer as they are. */
static int resolve(Library library, const char* name, void* slot, size_t size) {
    FARPROC symbol = GetProcAddress(library, name);
    if (symbol == NULL) {
        sayWhyNot(name);
        return 0;
    }
    memcpy(slot, &symbol, size);
    return 1;
}
#else
typedef void* Library;

static Library openLibrary(void) {
    return dlopen(QZVAUDIO_SONAME, RTLD_NOW | RTLD_LOCAL);
}

static void closeLibrary(Library library) {
    dlclose(library);
}

static void sayWhyNot(const char* what) {
    fprintf(stderr, "%s: %s\n", what, dlerror());
}

static void sleepMs(long ms) {
    struct timespec delay;
    delay.tv_sec = ms / 1000;
    delay.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&delay, NULL);
}

/* dlsym returns an object pointer; copying its bytes into the function pointer is the portable
 * way to turn it into one. */
static int resolve(Library library, const char* name, void* slot, size_t size) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        sayWhyNot(name);
        return 0;
    }
    memcpy(slot, &symbol, size);
    return 1;
}
#endif

#define RESOLVE(library, api, field, name) resolve(library, name, &(api)->field, sizeof(api)->field)

static int loadApi(Library library, struct QzvApi* api) {
    return RESOLVE(library, api, playCreate, "QZVAudioPlay_create") &&
           RESOLVE(library, api, playInit, "QZVAudioPlay_init") &&
           RESOLVE(library, api, playData, "QZVAudioPlay_playData") &&
           RESOLVE(library, api, playDeinit, "QZVAudioPlay_deinit") &&
           RESOLVE(library, api, playDestroy, "QZVAudioPlay_destroy") &&
           RESOLVE(library, api, captureCreate, "QZVAudioCapture_create") &&
           RESOLVE(library, api, captureInit, "QZVAudioCapture_init") &&
           RESOLVE(library, api, captureGetData, "QZVAudioCapture_getData") &&
           RESOLVE(library, api, captureDeinit, "QZVAudioCapture_deinit") &&
           RESOLVE(library, api, captureDestroy, "QZVAudioCapture_destroy");
}

enum { kRate = 44100, kChannels = 2, kBlock = 4096, kToneBytes = kRate * kChannels * 2 };
enum { kOk = 0, kNoDevice = 1, kBroken = 2 };

/* Plays one second of a 440 Hz tone, 16-bit stereo. */
static int playTone(const struct QzvApi* api) {
    static int16_t tone[kRate * kChannels];
    const double pi = 3.14159265358979323846;
    QZVAudioPlay* play;
    int32_t offset = 0;
    int waitedMs = 0;
    int result = kOk;
    int i;

    for (i = 0; i < kRate; ++i) {
        int16_t sample = (int16_t)(8000.0 * sin(2.0 * pi * 440.0 * i / kRate));
        tone[2 * i] = sample;
        tone[2 * i + 1] = sample;
    }

    play = api->playCreate();
    if (play == NULL) {
        fprintf(stderr, "QZVAudioPlay_create: out of memory\n");
        return kBroken;
    }
    if (api->playInit(play, kChannels, kRate, 16) != 0) {
        printf("playback: no output device could be opened\n");
        api->playDestroy(play);
        return kNoDevice;
    }

    /* Push a block at a time. A 0 means the ring of queued blocks is full: wait for the
     * device to play some and push the same block again. */
    while (offset < kToneBytes && result == kOk) {
        int32_t bytes = kToneBytes - offset < kBlock ? kToneBytes - offset : kBlock;
        int32_t queued = api->playData(play, (const char*)tone + offset, bytes);
        if (queued == bytes) {
            offset += bytes;
            waitedMs = 0;
        } else if (queued == 0 && waitedMs < 2000) {
            sleepMs(10);
            waitedMs += 10;
        } else if (queued == 0) {
            printf("playback: the output device stopped taking audio\n");
            result = kNoDevice;
        } else {
            fprintf(stderr, "QZVAudioPlay_playData returned %d\n", (int)queued);
            result = kBroken;
        }
    }
    if (result == kOk) {
        /* deinit drops what is still queued. The last byte pushed is heard once the ring (at
         * most seven blocks) and the device's buffer (three blocks through ALSA) have played at
         * the format's byte rate: 232 ms here; a little more for the sound card. */
        sleepMs((7 + 3) * kBlock * 1000L / (kRate * kChannels * 2) + 20);
        printf("playback: played one second of a 440 Hz tone\n");
    }
    if (api->playDeinit(play) != 0 || api->playDestroy(play) != 0) {
        fprintf(stderr, "QZVAudioPlay_deinit or _destroy failed\n");
        result = kBroken;
    }
    return result;
}

/* Written only by the capture worker while capture runs; read after deinit has joined it. */
struct Recording {
    unsigned long bytes;
    int peak;
};

static void QZVAUDIO_CALL onCaptured(void* userData, const void* data, uint32_t bytes) {
    struct Recording* recording = (struct Recording*)userData;
    const int16_t* samples = (const int16_t*)data;
    uint32_t i;
    for (i = 0; i < bytes / 2; ++i) {
        int level = samples[i] < 0 ? -samples[i] : samples[i];
        if (level > recording->peak) {
            recording->peak = level;
        }
    }
    recording->bytes += bytes;
}

/* Starts recording 16-bit mono at 16 kHz into recording; NULL when the library fails. */
static QZVAudioCapture* startRecording(const struct QzvApi* api, struct Recording* recording) {
    QZVAudioCapture* capture = api->captureCreate();
    if (capture == NULL) {
        fprintf(stderr, "QZVAudioCapture_create: out of memory\n");
        return NULL;
    }
    /* init returns 0 also without a device: the library keeps trying to open it. */
    if (api->captureInit(capture, 1, 16000, 16, onCaptured, recording) != 0) {
        fprintf(stderr, "QZVAudioCapture_init failed\n");
        api->captureDestroy(capture);
        return NULL;
    }
    return capture;
}

/* Stops the recording and says what it holds: at least a second is asked for. */
static int finishRecording(const struct QzvApi* api, QZVAudioCapture* capture,
                           const struct Recording* recording) {
    int result = kOk;
    if (api->captureDeinit(capture) != 0) {
        fprintf(stderr, "QZVAudioCapture_deinit failed\n");
        result = kBroken;
    }
    api->captureDestroy(capture);
    /* The worker has ended: recording is ours to read. */
    if (result == kOk && recording->bytes == 0) {
        printf("capture: no capture device delivered audio\n");
        result = kNoDevice;
    } else if (result == kOk) {
        printf("capture: recorded %lu bytes, peak level %d of 32767\n", recording->bytes,
               recording->peak);
        /* A second at 32000 bytes a second, less what is still buffered at deinit. */
        if (recording->bytes < 16000) {
            printf("capture: the device delivered less than half a second\n");
            result = kNoDevice;
        }
    }
    return result;
}

int main(int argc, char** argv) {
    int requireDevice = argc > 1 && strcmp(argv[1], "--require-device") == 0;
    struct QzvApi api;
    struct Recording recording = {0, 0};
    QZVAudioCapture* capture;
    int played, recorded;
    Library library = openLibrary();
    if (library == NULL) {
        sayWhyNot("cannot load " QZVAUDIO_SONAME);
        return kBroken;
    }
    if (!loadApi(library, &api)) {
        closeLibrary(library);
        return kBroken;
    }

    /* Record while the tone plays; a second more when there is no output device. */
    capture = startRecording(&api, &recording);
    if (capture == NULL) {
        closeLibrary(library);
        return kBroken;
    }
    played = playTone(&api);
    if (played != kOk) {
        sleepMs(1100);
    }
    recorded = finishRecording(&api, capture, &recording);
    closeLibrary(library);

    if (played == kBroken || recorded == kBroken) {
        return kBroken;
    }
    if (requireDevice && (played != kOk || recorded != kOk)) {
        return kNoDevice;
    }
    return kOk;
}
