// Whether a reader waits on an event, for the capture buffers' barrier; part of the controls.
#include "kernel/Kernel.h"
#include "winapi/KernelControl.h"

namespace platform {
namespace kernel {

bool eventAwaitedAndClear(HANDLE event) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    KernelObject* object = k.lookup(event);
    return object != nullptr && !object->signalled && k.awaitedBySomeone(object);
}

}  // namespace kernel
}  // namespace platform
