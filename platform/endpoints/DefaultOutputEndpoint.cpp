#include "DefaultOutputEndpoint.h"

#if QZV_WITH_ALSA
#include "alsa/AlsaOutputEndpoint.h"
#endif
#if QZV_WITH_PULSE
#include "pulse/PulseOutputEndpoint.h"
#endif

namespace platform {

DefaultOutputEndpoint::DefaultOutputEndpoint() {
#if QZV_WITH_PULSE
    server_ = std::make_shared<PulseOutputEndpoint>();
#endif
#if QZV_WITH_ALSA
    alsa_ = std::make_shared<AlsaOutputEndpoint>();
#endif
}

DefaultOutputEndpoint::~DefaultOutputEndpoint() = default;

EndpointResult DefaultOutputEndpoint::open(const PcmFormat& format,
                                           std::unique_ptr<OutputStream>* stream) {
    stream->reset();
#if QZV_WITH_PULSE
    PulseContext::Result why = PulseContext::Result::noServer;
    const EndpointResult r = static_cast<PulseOutputEndpoint&>(*server_).open(format, stream, &why);
    if (why != PulseContext::Result::noServer || alsa_ == nullptr) {
        return r;
    }
#endif
    if (alsa_ == nullptr) {
        return EndpointResult::NoDevice;
    }
    return alsa_->open(format, stream);
}

const char* DefaultOutputEndpoint::servedBy() {
#if QZV_WITH_PULSE
    PulseContext::Result why = PulseContext::Result::noServer;
    PulseContext::acquire(PulseOutputEndpoint::kAnswerDeadline, &why);
    if (why != PulseContext::Result::noServer) {
        return "server";
    }
#endif
#if QZV_WITH_ALSA
    return "alsa";
#else
    return "none";
#endif
}

}  // namespace platform
