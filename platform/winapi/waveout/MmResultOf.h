// The one place an endpoint's answer becomes waveOut's MMRESULT.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "endpoints/EndpointResult.h"

namespace platform {

MMRESULT mmResultOf(EndpointResult result);

}  // namespace platform
