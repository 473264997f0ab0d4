// The barrier a manual clock uses between pushes; part of the stand-in's controls.
#include <mutex>

#include "dsound/CaptureBufferObject.h"
#include "dsound/CaptureGate.h"
#include "winapi/CaptureReader.h"
#include "winapi/KernelControl.h"

namespace platform {
namespace dsound {

bool readerIdle(const CaptureTarget& target) {
    if (const auto* gate = dynamic_cast<const CaptureGate*>(&target)) {
        return gate->askTarget(&readerIdle);  // the buffer behind it, while it stays
    }
    const auto* buffer = dynamic_cast<const CaptureBufferObject*>(&target);
    if (buffer == nullptr) {
        return true;  // nobody reads behind it through notifications
    }
    std::lock_guard<std::mutex> guard(buffer->lock_);
    for (const DSBPOSITIONNOTIFY& p : buffer->positions_) {
        if (!kernel::eventAwaitedAndClear(p.hEventNotify)) {
            return false;
        }
    }
    return true;
}

}  // namespace dsound
}  // namespace platform
