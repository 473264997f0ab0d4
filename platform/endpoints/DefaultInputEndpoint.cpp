#include "DefaultInputEndpoint.h"

#if QZV_WITH_ALSA
#include "alsa/AlsaInputEndpoint.h"
#endif
#if QZV_WITH_PULSE
#include "pulse/PulseInputEndpoint.h"
#endif

namespace platform {

DefaultInputEndpoint::DefaultInputEndpoint() {
#if QZV_WITH_PULSE
    server_ = std::make_shared<PulseInputEndpoint>();
#endif
#if QZV_WITH_ALSA
    alsa_ = std::make_shared<AlsaInputEndpoint>();
#endif
}

DefaultInputEndpoint::~DefaultInputEndpoint() = default;

EndpointResult DefaultInputEndpoint::probe() {
#if QZV_WITH_PULSE
    PulseContext::Result why = PulseContext::Result::noServer;
    const EndpointResult r = static_cast<PulseInputEndpoint&>(*server_).probe(&why);
    if (why != PulseContext::Result::noServer || alsa_ == nullptr) {
        return r;
    }
#endif
    if (alsa_ == nullptr) {
        return EndpointResult::NoDevice;
    }
    return alsa_->probe();
}

EndpointResult DefaultInputEndpoint::open(const PcmFormat& format, CaptureTarget* target,
                                          std::unique_ptr<InputStream>* stream) {
    stream->reset();
#if QZV_WITH_PULSE
    PulseContext::Result why = PulseContext::Result::noServer;
    const EndpointResult r =
        static_cast<PulseInputEndpoint&>(*server_).open(format, target, stream, &why);
    if (why != PulseContext::Result::noServer || alsa_ == nullptr) {
        return r;
    }
#endif
    if (alsa_ == nullptr) {
        return EndpointResult::NoDevice;
    }
    return alsa_->open(format, target, stream);
}

}  // namespace platform
