// The one place an endpoint's answer becomes DirectSound capture's HRESULT.
#pragma once

#include <windows.h>
#include <dsound.h>

#include "endpoints/EndpointResult.h"

namespace platform {

HRESULT hResultOf(EndpointResult result);

}  // namespace platform
