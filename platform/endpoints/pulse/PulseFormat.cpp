#include "pulse/PulseFormat.h"

namespace platform {

bool pulseSpecOf(const PulseLib& lib, const PcmFormat& format, pa_sample_spec* spec,
                 pa_channel_map* map) {
    switch (format.bitsPerSample) {
        case 8:
            spec->format = PA_SAMPLE_U8;
            break;
        case 16:
            spec->format = PA_SAMPLE_S16LE;
            break;
        case 24:
            spec->format = PA_SAMPLE_S24LE;
            break;
        case 32:
            spec->format = PA_SAMPLE_S32LE;
            break;
        default:
            return false;
    }
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX) {
        return false;
    }
    spec->channels = static_cast<std::uint8_t>(format.channels);
    spec->rate = format.samplesPerSec;
    return lib.pa_sample_spec_valid(spec) != 0 &&
           lib.pa_channel_map_init_extend(map, spec->channels, PA_CHANNEL_MAP_WAVEEX) != nullptr;
}

}  // namespace platform
