/*
 * Keeps one atomic tally of live objects for each kind, raised and lowered through countObject
 * with +1 and -1 and read by liveObjects.
 */
#include "winapi/DSoundObjectCount.h"

#include <atomic>

namespace platform {
namespace dsound {

namespace {

std::atomic<int> gCaptures{0};
std::atomic<int> gBuffers{0};
std::atomic<int> gNotifies{0};

std::atomic<int>& counter(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Capture:
            return gCaptures;
        case ObjectKind::Buffer:
            return gBuffers;
        case ObjectKind::Notify:
            break;
    }
    return gNotifies;
}

}  // namespace

LiveObjects liveObjects() {
    LiveObjects live;
    // Three separate loads, not one snapshot: an object created or destroyed meanwhile may show in
    // one count only.
    live.captures = gCaptures.load();
    live.buffers = gBuffers.load();
    live.notifies = gNotifies.load();
    return live;
}

void countObject(ObjectKind kind, int delta) {
    counter(kind).fetch_add(delta);
}

}  // namespace dsound
}  // namespace platform
