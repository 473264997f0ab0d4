// Everything capture still holds open in the stand-in, to prove each object was released.
#pragma once

#include <cstddef>

namespace platform {

class VirtualInput;

struct OpenObjects {
    int captures = 0;  // IDirectSoundCapture
    int buffers = 0;   // IDirectSoundCaptureBuffer
    int notifies = 0;  // IDirectSoundNotify
    int streams = 0;   // the input's open streams
    std::size_t events = 0;
    std::size_t threads = 0;
};

OpenObjects openObjects(const VirtualInput& input);

}  // namespace platform
