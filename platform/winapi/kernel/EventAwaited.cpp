// Whether a reader waits on an event, for the capture buffers' barrier; part of the controls.
#include "kernel/Kernel.h"
#include "winapi/KernelControl.h"

namespace platform {
namespace kernel {

bool eventAwaitedAndClear(HANDLE event) {
    Kernel& k = Kernel::instance();
    const ClockRead clock = k.readClock();
    std::unique_lock<std::mutex> guard;
    KernelObject* object = k.lockOpen(event, &guard);
    if (object == nullptr || object->signalled) {
        return false;
    }
    for (const WaitLink* link = object->head; link != nullptr; link = link->next) {
        const Waiter* w = link->waiter;
        // A wait released already, or whose deadline has come, is about to leave: not waiting.
        if (w->result.load() == Waiter::kPending && (!w->timed || w->deadline(clock) > clock.now)) {
            return true;
        }
    }
    return false;
}

}  // namespace kernel
}  // namespace platform
