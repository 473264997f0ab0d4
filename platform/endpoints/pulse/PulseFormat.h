// The PCM format as a PulseAudio-protocol server takes it.
#pragma once

#include "endpoints/PcmFormat.h"
#include "pulse/PulseLib.h"

namespace platform {

// The sample format and channel map for format, as waveOut and DirectSound define PCM (8-bit
// unsigned, wider samples signed little-endian, 24-bit packed in three bytes; channels in
// WAVEFORMATEXTENSIBLE's order). False for a format the server cannot take.
bool pulseSampleOf(const PulseLib& lib, const PcmFormat& format, pa_sample_spec* sample,
                   pa_channel_map* map);

}  // namespace platform
