// What an endpoint answers. The stand-in maps it to its own codes in one place each: waveOut
// to MMRESULT (waveout/MmResultOf.cpp), DirectSound capture to HRESULT (dsound/HResultOf.cpp).
#pragma once

namespace platform {

enum class EndpointResult {
    Ok,
    NoDevice,      // no such device, or it is gone
    BadFormat,     // the device does not take this format
    Busy,          // the device is in use and takes no further stream
    StillPlaying,  // a stream still has blocks to finish and cannot close yet
    BadArgument,   // the call itself was wrong (a null target)
    DeviceError,   // the device failed in some other way
};

}  // namespace platform
