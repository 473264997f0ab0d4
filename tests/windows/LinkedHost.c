/*
 * A host linked through an import library rather than loading the DLL: it plays half a second
 * of a 440 Hz tone and opens and closes a capture, calling all ten exports, and exits 0 when
 * every result is the documented one. It needs no C runtime, so an MSVC-style link (lld-link,
 * /SAFESEH) builds it from the header and the import libraries alone; a MinGW build links it
 * with its runtime and enters at main. Exit 77: no output device.
 */
#include <qzvaudio.h>

#include <stddef.h>

/* The two kernel32 functions it needs, declared here: the MSVC-style build has no SDK. */
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

enum { RATE = 44100, BLOCK = 4096, BLOCKS = RATE * 4 / 2 / BLOCK };

static unsigned char tone[BLOCK];

static int play_tone(void) {
    QZVAudioPlay* play = QZVAudioPlay_create();
    int32_t status;
    unsigned frame;
    int block;
    int waits = 0;

    if (play == NULL) {
        return 1;
    }
    status = QZVAudioPlay_init(play, 2, RATE, 16);
    if (status != 0) {
        QZVAudioPlay_destroy(play);
        return status == -1 ? 77 : 2;
    }
    for (block = 0; block < BLOCKS; ++block) {
        for (frame = 0; frame < BLOCK / 4; ++frame) {
            /* A square wave: integer only, so no runtime helper is needed. */
            unsigned at = (unsigned)block * (BLOCK / 4) + frame;
            int16_t sample = (int16_t)((at * 440u * 2u / RATE) % 2u ? 8000 : -8000);
            tone[frame * 4] = tone[frame * 4 + 2] = (unsigned char)(sample & 0xff);
            tone[frame * 4 + 1] = tone[frame * 4 + 3] = (unsigned char)((sample >> 8) & 0xff);
        }
        while ((status = QZVAudioPlay_playData(play, tone, BLOCK)) == 0 && waits < 500) {
            Sleep(10); /* the ring is full: the device takes a block every 23 ms */
            ++waits;
        }
        if (status != BLOCK) {
            return 3;
        }
    }
    Sleep(250);
    if (QZVAudioPlay_deinit(play) != 0 || QZVAudioPlay_destroy(play) != 0) {
        return 4;
    }
    return 0;
}

static int open_capture(void) {
    QZVAudioCapture* capture = QZVAudioCapture_create();
    unsigned char buffer[16];

    if (capture == NULL || QZVAudioCapture_init(capture, 2, RATE, 16, NULL, NULL) != 0) {
        return 5;
    }
    if (QZVAudioCapture_getData(capture, buffer, (int32_t)sizeof buffer) != -1) {
        return 6;
    }
    Sleep(100);
    QZVAudioCapture_deinit(capture);
    return QZVAudioCapture_destroy(capture) == 0 ? 0 : 7;
}

static int run(void) {
    int status = open_capture();
    return status != 0 ? status : play_tone();
}

#ifdef QZV_NO_CRT
void __cdecl host_entry(void) {
    ExitProcess((unsigned)run());
}
#else
int main(void) {
    return run();
}
#endif
