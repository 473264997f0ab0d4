// Counts of the DirectSound stand-in's live objects, so tests can prove each was released.
#pragma once

namespace platform {
namespace dsound {

struct LiveObjects {
    int captures = 0;  // IDirectSoundCapture
    int buffers = 0;   // IDirectSoundCaptureBuffer
    int notifies = 0;  // IDirectSoundNotify
};

LiveObjects liveObjects();

enum class ObjectKind { Capture, Buffer, Notify };
// Called by the objects' constructors (+1) and destructors (-1).
void countObject(ObjectKind kind, int delta);

}  // namespace dsound
}  // namespace platform
