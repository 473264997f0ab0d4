/*
 * Forwards start, stop and close of one capture stream to the device that keeps its state; shared
 * ownership keeps that device alive until the stream is closed.
 */
#include "VirtualInputStream.h"

namespace platform {

VirtualInputStream::VirtualInputStream(std::shared_ptr<VirtualInput> device,
                                       VirtualInput::Stream* stream)
    : device_(std::move(device)), stream_(stream) {}

VirtualInputStream::~VirtualInputStream() {
    device_->closeStream(stream_);
}

EndpointResult VirtualInputStream::start() {
    return device_->startStream(stream_);
}

void VirtualInputStream::stop() {
    device_->stopStream(stream_);
}

}  // namespace platform
