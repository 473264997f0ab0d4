// Where the capture objects ask whether a call fails: nobody, unless the controls have
// installed a policy (winapi/CaptureCallPolicy.h). The shared library never installs one.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <atomic>

#include "dsound/HResultOf.h"
#include "endpoints/InputEndpoint.h"
#include "winapi/CaptureCallPolicy.h"

namespace platform {
namespace dsound {

using PolicyAsker = EndpointResult (*)(const InputEndpoint* endpoint, CaptureCall call);

// Set once by the controls, read by every caller of the capture objects.
extern std::atomic<PolicyAsker> policyAsker;

// S_OK, or the failed HRESULT the call on an object of endpoint is to return.
inline HRESULT policyResult(const InputEndpoint& endpoint, CaptureCall call) {
    const PolicyAsker ask = policyAsker.load(std::memory_order_acquire);
    return ask == nullptr ? S_OK : hResultOf(ask(&endpoint, call));
}

}  // namespace dsound
}  // namespace platform
