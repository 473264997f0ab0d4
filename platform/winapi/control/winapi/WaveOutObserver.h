// Watches the waveOut calls made on an output endpoint's devices, for whoever drives the
// stand-in from outside (tests keep a record of them). The shared library installs none: there
// each call costs a load and a test.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "endpoints/OutputEndpoint.h"
#include "endpoints/PcmFormat.h"

namespace platform {
namespace waveout {

// One waveOut call as the stand-in made it.
struct Call {
    const char* name = "";         // the function, e.g. "waveOutWrite"; a string literal
    const void* header = nullptr;  // the WAVEHDR passed, if any
    MMRESULT result = MMSYSERR_NOERROR;
    DWORD value = 0;   // the volume given to waveOutSetVolume
    PcmFormat format;  // waveOutOpen: the format asked for, as given
};

class CallObserver {
  public:
    // On the calling thread, after the call; never for two calls at once.
    virtual void onCall(const Call& call) = 0;

  protected:
    ~CallObserver() = default;
};

// Starts (observer) or ends (nullptr) watching every call on a device of endpoint and every
// waveOutOpen made while it is the default, including those refused before it was asked;
// with endpoint nullptr, the calls on every endpoint. One observer per endpoint. Ending
// waits for a call being delivered to the observer, which may then go. Any thread.
void observeCalls(const OutputEndpoint* endpoint, CallObserver* observer);

}  // namespace waveout
}  // namespace platform
