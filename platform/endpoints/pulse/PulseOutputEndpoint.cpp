/*
 * Opens playback on the process's shared server connection, returning NoDevice when there is none
 * and leaving the format checks to PulseOutputStream::open().
 */
#include "pulse/PulseOutputEndpoint.h"

#include "pulse/PulseOutputStream.h"

namespace platform {

EndpointResult PulseOutputEndpoint::open(const PcmFormat& format,
                                         std::unique_ptr<OutputStream>* stream) {
    PulseContext::Result why;
    return open(format, stream, &why);
}

EndpointResult PulseOutputEndpoint::open(const PcmFormat& format,
                                         std::unique_ptr<OutputStream>* stream,
                                         PulseContext::Result* why) {
    stream->reset();
    // Fixed before acquire(), so connecting and opening the stream share the four seconds instead
    // of getting four each.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    std::shared_ptr<PulseContext> context = PulseContext::acquire(kAnswerDeadline, why);
    if (context == nullptr) {
        return EndpointResult::NoDevice;
    }
    return PulseOutputStream::open(std::move(context), format, deadline, stream);
}

}  // namespace platform
