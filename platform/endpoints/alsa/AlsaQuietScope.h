// Keeps alsa-lib (and the plugins it loads, such as the PulseAudio one) from printing to
// stderr while the stand-in calls into it. The handler is per thread and put back when the
// scope ends, so nothing of ours stays installed in alsa-lib between calls or after unload.
#pragma once

#include "alsa/AlsaLib.h"

namespace platform {

class AlsaQuietScope {
  public:
    AlsaQuietScope();
    ~AlsaQuietScope();
    AlsaQuietScope(const AlsaQuietScope&) = delete;
    AlsaQuietScope& operator=(const AlsaQuietScope&) = delete;

  private:
    snd_local_error_handler_t previous_;
};

}  // namespace platform
