/*
 * Installs an empty alsa-lib error handler for this thread and restores the replaced one, so
 * nested scopes unwind.
 */
#include "alsa/AlsaQuietScope.h"

namespace platform {

namespace {

void discardMessage(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

AlsaQuietScope::AlsaQuietScope() : previous_(snd_lib_error_set_local(discardMessage)) {}

AlsaQuietScope::~AlsaQuietScope() {
    snd_lib_error_set_local(previous_);
}

}  // namespace platform
