// The sound server's answers for endpoints/DeviceNames.h.
#pragma once

#include "endpoints/DeviceNames.h"

namespace platform {

ServerDevices pulseServerDevices();

}  // namespace platform
