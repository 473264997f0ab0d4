// The one kernel observer the stand-in itself asks (the capture buffer, to tell whether its
// reader has caught up), so it lives with the kernel rather than with its controls.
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
