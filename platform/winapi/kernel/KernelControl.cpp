#include "winapi/KernelControl.h"

#include "kernel/Kernel.h"

namespace platform {
namespace kernel {

HandleCounts openHandles() {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    HandleCounts counts;
    for (const KernelObject* object : k.handles) {
        if (object->kind == ObjectKind::Event) {
            ++counts.events;
        } else {
            ++counts.threads;
        }
    }
    return counts;
}

void failEventCreations(int count) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    k.failingEventCreations = count;
}

std::uint64_t waitCalls() {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    return k.waitCalls;
}

}  // namespace kernel
}  // namespace platform
