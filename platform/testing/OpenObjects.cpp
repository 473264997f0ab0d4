/*
 * Gathers counts of capture objects, input streams and kernel handles into one result. They are
 * read one after another, so compare them only while no other thread opens or closes objects.
 */
#include "testing/OpenObjects.h"

#include "virtual/VirtualInput.h"
#include "winapi/DSoundObjectCount.h"
#include "winapi/KernelControl.h"

namespace platform {

OpenObjects openObjects(const VirtualInput& input) {
    OpenObjects open;
    const dsound::LiveObjects live = dsound::liveObjects();
    open.captures = live.captures;
    open.buffers = live.buffers;
    open.notifies = live.notifies;
    open.streams = input.openStreams();
    const kernel::HandleCounts handles = kernel::openHandles();
    open.events = handles.events;
    open.threads = handles.threads;
    return open;
}

}  // namespace platform
