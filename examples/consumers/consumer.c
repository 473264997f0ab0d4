/*
 * The smallest host: built against an installed qzvaudio, it checks the results the header
 * documents, whatever sound devices the machine has. Exits 0 when they all hold.
 */
#include <qzvaudio.h>

#include <stdio.h>

static int fail(const char* what, int32_t got) {
    fprintf(stderr, "%s returned %d\n", what, (int)got);
    return 1;
}

int main(void) {
    static unsigned char silence[4096];
    QZVAudioPlay* play = QZVAudioPlay_create();
    int32_t status;
    int32_t pushed;

    if (play == NULL) {
        fprintf(stderr, "QZVAudioPlay_create returned NULL\n");
        return 1;
    }
    status = QZVAudioPlay_init(play, 2, 44100, 16);
    if (status == 0) {
        /* The ring is empty after init, but a device may already have filled it: 0 is fine. */
        pushed = QZVAudioPlay_playData(play, silence, (int32_t)sizeof silence);
        if (pushed != 4096 && pushed != 0) {
            return fail("QZVAudioPlay_playData after init 0", pushed);
        }
        status = QZVAudioPlay_deinit(play);
        if (status != 0) {
            return fail("QZVAudioPlay_deinit", status);
        }
        printf("output device open: pushed %d bytes of silence\n", (int)pushed);
    } else if (status == -1) {
        pushed = QZVAudioPlay_playData(play, silence, (int32_t)sizeof silence);
        if (pushed != -1) {
            return fail("QZVAudioPlay_playData after init -1", pushed);
        }
        printf("no output device: init and push both -1\n");
    } else {
        return fail("QZVAudioPlay_init", status);
    }
    status = QZVAudioPlay_destroy(play);
    if (status != 0) {
        return fail("QZVAudioPlay_destroy", status);
    }
    return 0;
}
