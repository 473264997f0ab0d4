// The one way the stand-in includes alsa-lib. Its error.h declares snd_lib_error_set_local
// outside its own extern "C" block, so C++ would look for a mangled name; wrapping the whole
// header gives every declaration C linkage.
#pragma once

extern "C" {
#include <alsa/asoundlib.h>
}
