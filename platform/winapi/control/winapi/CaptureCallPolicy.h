// Decides, before each capture-buffer call on an input endpoint's objects, whether it fails:
// for whoever drives the stand-in from outside (tests exercise their error paths with it). The
// shared library installs none, and every call goes ahead.
#pragma once

#include "endpoints/EndpointResult.h"
#include "endpoints/InputEndpoint.h"

namespace platform {
namespace dsound {

enum class CaptureCall {
    CreateBuffer,  // IDirectSoundCapture::CreateCaptureBuffer
    QueryNotify,   // IDirectSoundCaptureBuffer::QueryInterface(IID_IDirectSoundNotify)
    SetPositions,  // IDirectSoundNotify::SetNotificationPositions
    GetPosition,   // IDirectSoundCaptureBuffer::GetCurrentPosition
    Lock,          // IDirectSoundCaptureBuffer::Lock
};

class CaptureCallPolicy {
  public:
    // Ok lets the call go ahead; any other result fails it with that result's HRESULT. On the
    // calling thread, which may be any, once its arguments have been checked.
    virtual EndpointResult before(CaptureCall call) = 0;

  protected:
    ~CaptureCallPolicy() = default;
};

// Asks policy (or, with nullptr, nobody) before each call on an object of endpoint. Removing
// waits for a question being put to the policy, which may then go. Any thread.
void setCaptureCallPolicy(const InputEndpoint* endpoint, CaptureCallPolicy* policy);

}  // namespace dsound
}  // namespace platform
