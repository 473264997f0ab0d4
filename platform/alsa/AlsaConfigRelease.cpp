// libasound is loaded with the library and, in a host that does not use it itself, unloaded
// with it. Its global configuration tree and the plugins it opened for us would then be lost
// memory at every unload (about 90 KB a time). alsa-lib counts its users of the tree and of
// each plugin, so freeing what is unused here is safe for a host that goes on using ALSA: its
// next open reads the configuration again.
#include "alsa/AlsaLib.h"

namespace {

__attribute__((destructor)) void releaseAlsaConfiguration() {
    snd_config_update_free_global();
}

}  // namespace
