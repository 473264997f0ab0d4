// What tests and the virtual devices may ask of the stand-in's kernel beyond the Win32
// functions: open-handle counts, fault knobs for CreateEventA and CreateThread, and the state of a
// waiter.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace platform {
namespace kernel {

struct HandleCounts {
    std::size_t events = 0;
    std::size_t threads = 0;
};

// Handles created and not yet closed.
HandleCounts openHandles();

// Makes the next `count` CreateEventA calls fail (return NULL); 0 ends it.
void failEventCreations(int count);
// Makes the next `count` CreateThread calls fail (return NULL); 0 ends it.
void failThreadCreations(int count);

// Number of waits begun (WaitForSingleObject, MsgWaitForMultipleObjects, Sleep > 0) since the
// process started.
std::uint64_t waitCalls();

// True when event is not signalled and some thread is blocked waiting on it with its
// time-out still ahead: whoever reads behind that event has caught up and waits again.
bool eventAwaitedAndClear(HANDLE event);

}  // namespace kernel
}  // namespace platform
