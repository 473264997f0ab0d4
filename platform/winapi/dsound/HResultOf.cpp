/*
 * Maps endpoint results to DirectSound codes, with a generic failure for those that have no closer
 * match.
 */
#include "dsound/HResultOf.h"

namespace platform {

HRESULT hResultOf(EndpointResult result) {
    switch (result) {
        case EndpointResult::Ok:
            return S_OK;
        case EndpointResult::NoDevice:
            return DSERR_NODRIVER;
        case EndpointResult::BadFormat:
            return DSERR_BADFORMAT;
        case EndpointResult::Busy:
            return DSERR_ALLOCATED;
        case EndpointResult::BadArgument:
            return DSERR_INVALIDPARAM;
        case EndpointResult::StillPlaying:  // capture streams have nothing to finish
        case EndpointResult::DeviceError:
            break;
    }
    // Reached by the two cases that break and by a value outside the enum, so nothing unrecognised
    // passes as success.
    return DSERR_GENERIC;
}

}  // namespace platform
