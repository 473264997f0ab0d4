/*
 * Turns a PCM format into libpulse's sample spec and channel map, or refuses it.
 */
#include "pulse/PulseFormat.h"

namespace platform {

bool pulseSampleOf(const PulseLib& lib, const PcmFormat& format, pa_sample_spec* sample,
                   pa_channel_map* map) {
    switch (format.bitsPerSample) {
        case 8:
            sample->format = PA_SAMPLE_U8;
            break;
        case 16:
            sample->format = PA_SAMPLE_S16LE;
            break;
        case 24:
            sample->format = PA_SAMPLE_S24LE;
            break;
        case 32:
            sample->format = PA_SAMPLE_S32LE;
            break;
        default:
            return false;
    }
    // Checked before the cast below: 258 channels would narrow to 2 in eight bits and pass as
    // stereo.
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX) {
        return false;
    }
    sample->channels = static_cast<std::uint8_t>(format.channels);
    sample->rate = format.samplesPerSec;
    // The map is built only for a valid spec. On false, sample may already be partly written.
    return lib.pa_sample_spec_valid(sample) != 0 &&
           lib.pa_channel_map_init_extend(map, sample->channels, PA_CHANNEL_MAP_WAVEEX) != nullptr;
}

}  // namespace platform
