/*
 * Passes the calls on one open stream to the device that owns the record, clock and lock; this
 * object only carries the per-stream state that the device reads and changes under its mutex.
 */
#include "VirtualOutputStream.h"

#include "virtual/VirtualOutput.h"

namespace platform {

VirtualOutputStream::VirtualOutputStream(VirtualOutput& owner, const PcmFormat& format)
    : owner_(owner), format_(format) {}

VirtualOutputStream::~VirtualOutputStream() {
    owner_.streamClosed();
}

bool VirtualOutputStream::write(const std::uint8_t* data, std::uint32_t bytes) {
    return owner_.play(*this, data, bytes);
}

void VirtualOutputStream::abort() {
    owner_.abort(*this);
}

void VirtualOutputStream::resume() {
    owner_.resume(*this);
}

void VirtualOutputStream::setVolume(std::uint32_t volume) {
    owner_.setVolume(volume);
}

void VirtualOutputStream::blockQueued() {
    owner_.blockQueued();
}

// Ignoring the flag means a dropped block also counts as done, so finishBlocks() is not left
// waiting for it.
void VirtualOutputStream::blockDone(bool played) {
    (void)played;
    owner_.blockDone();
}

bool VirtualOutputStream::lost() const {
    return owner_.lost(*this);
}

EndpointResult VirtualOutputStream::closeResult() {
    return owner_.closeResult();
}

}  // namespace platform
