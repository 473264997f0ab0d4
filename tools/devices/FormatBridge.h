// The tool's format and the endpoints' are the same three numbers; these carry one into the
// other where devices/ meets the platform.
#pragma once

#include "endpoints/PcmFormat.h"
#include "files/AudioFormat.h"

inline platform::PcmFormat toEndpointFormat(const AudioFormat& format) {
    return platform::PcmFormat{format.channels, format.samplesPerSec, format.bitsPerSample};
}

inline AudioFormat toAudioFormat(const platform::PcmFormat& format) {
    return AudioFormat{format.channels, format.samplesPerSec, format.bitsPerSample};
}
