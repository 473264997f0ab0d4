/*
 * Translates an endpoint's result into the MMRESULT code for the same condition, one case per
 * result.
 */
#include "waveout/MmResultOf.h"

namespace platform {

MMRESULT mmResultOf(EndpointResult result) {
    switch (result) {
        case EndpointResult::Ok:
            return MMSYSERR_NOERROR;
        case EndpointResult::NoDevice:
            return MMSYSERR_NODRIVER;
        case EndpointResult::BadFormat:
            return WAVERR_BADFORMAT;
        case EndpointResult::Busy:
            return MMSYSERR_ALLOCATED;
        case EndpointResult::StillPlaying:
            return WAVERR_STILLPLAYING;
        case EndpointResult::BadArgument:
            return MMSYSERR_INVALPARAM;
        case EndpointResult::DeviceError:
            // Falls out to the general error below, which also covers a value matching no case.
            break;
    }
    return MMSYSERR_ERROR;
}

}  // namespace platform
