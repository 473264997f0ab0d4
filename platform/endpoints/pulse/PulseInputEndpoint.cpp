/*
 * Connects to the sound server for capture and sizes the fragments it will send. Both probe() and
 * open() go through PulseContext::acquire() and turn a failed connection into NoDevice; the short
 * overloads just drop the reason.
 */
#include "pulse/PulseInputEndpoint.h"

#include <algorithm>

#include "pulse/PulseInputStream.h"

namespace platform {

std::uint32_t PulseInputEndpoint::fragmentBytesFor(const PcmFormat& format) {
    const std::uint32_t frameBytes = format.blockAlign();
    if (frameBytes == 0) {
        return 0;
    }
    // 24-bit stereo at 48000 Hz has 6-byte frames: an eighth of a second is 36000 bytes, capped to
    // 1600, which holds 266 whole frames, so 1596 bytes.
    const std::uint32_t chunk = std::min(format.bytesPerSec() / 8, kChunkBytesMax);
    return std::max<std::uint32_t>(1, chunk / frameBytes) * frameBytes;
}

EndpointResult PulseInputEndpoint::probe() {
    PulseContext::Result why;
    return probe(&why);
}

EndpointResult PulseInputEndpoint::probe(PulseContext::Result* why) {
    // The connection is held only for this expression, so it closes again unless something else
    // shares it.
    return PulseContext::acquire(kAnswerDeadline, why) != nullptr ? EndpointResult::Ok
                                                                  : EndpointResult::NoDevice;
}

EndpointResult PulseInputEndpoint::open(const PcmFormat& format, CaptureTarget* target,
                                        std::unique_ptr<InputStream>* stream) {
    PulseContext::Result why;
    return open(format, target, stream, &why);
}

EndpointResult PulseInputEndpoint::open(const PcmFormat& format, CaptureTarget* target,
                                        std::unique_ptr<InputStream>* stream,
                                        PulseContext::Result* why) {
    stream->reset();
    *why = PulseContext::Result::ready;
    // These two refusals leave why at ready, so they are not mistaken for a missing server.
    if (target == nullptr) {
        return EndpointResult::BadArgument;
    }
    if (format.blockAlign() == 0) {
        return EndpointResult::BadFormat;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    std::shared_ptr<PulseContext> context = PulseContext::acquire(kAnswerDeadline, why);
    if (context == nullptr) {
        return EndpointResult::NoDevice;
    }
    return PulseInputStream::open(std::move(context), format, fragmentBytesFor(format), target,
                                  deadline, stream);
}

}  // namespace platform
