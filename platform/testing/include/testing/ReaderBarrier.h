// The barrier between a manual clock's pushes: waits until the library's capture reader has
// taken what the virtual input gave it.
#pragma once

#include <chrono>

namespace platform {

class VirtualInput;

// Waits, in real time for at most timeout, until the reader of every running stream of input
// has taken each notification signalled so far and waits again. True when it has.
bool awaitReaderIdle(const VirtualInput& input,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace platform
