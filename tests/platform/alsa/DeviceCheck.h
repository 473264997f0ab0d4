// Device tests need a card or a sound server behind ALSA's "default" PCM. Without one they
// skip (reported as skipped), so a machine without sound still runs everything else.
#pragma once

#include <gtest/gtest.h>

namespace devicetest {

// Whether "default" opens for both playback and capture.
bool soundDeviceAnswers();

}  // namespace devicetest

#define QZV_SKIP_WITHOUT_SOUND_DEVICE()                                              \
    do {                                                                             \
        if (!::devicetest::soundDeviceAnswers()) {                                   \
            GTEST_SKIP() << "no sound card or server answers on ALSA's default PCM"; \
        }                                                                            \
    } while (0)
