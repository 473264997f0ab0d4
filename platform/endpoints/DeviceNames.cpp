#include "endpoints/DeviceNames.h"

#if QZV_WITH_ALSA
#include "alsa/AlsaDeviceNames.h"
#endif
#if QZV_WITH_PULSE
#include "pulse/PulseDeviceNames.h"
#endif

namespace platform {

std::vector<NamedDevice> namedDevices() {
#if QZV_WITH_ALSA
    return alsaNamedDevices();
#else
    return {};
#endif
}

std::vector<CardDevice> cardDevices() {
#if QZV_WITH_ALSA
    return alsaCardDevices();
#else
    return {};
#endif
}

ServerDevices serverDevices() {
#if QZV_WITH_PULSE
    return pulseServerDevices();
#else
    return {};
#endif
}

}  // namespace platform
