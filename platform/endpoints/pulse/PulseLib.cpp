#include "pulse/PulseLib.h"

#include <dlfcn.h>

namespace platform {

namespace {

// Never closed: the mainloop threads run libpulse's code until the last stream is gone, and a
// host that unloads and loads us again finds it loaded still.
const PulseLib* load() {
    static PulseLib lib;
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    bool complete = true;
#define QZV_PULSE_LOOKUP(name)                                            \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    complete = complete && lib.name != nullptr;
    QZV_PULSE_FUNCTIONS(QZV_PULSE_LOOKUP)
#undef QZV_PULSE_LOOKUP
    return complete ? &lib : nullptr;
}

}  // namespace

const PulseLib* PulseLib::get() {
    static const PulseLib* const lib = load();
    return lib;
}

}  // namespace platform
