// ALSA's answers for endpoints/DeviceNames.h.
#pragma once

#include <vector>

#include "endpoints/DeviceNames.h"

namespace platform {

std::vector<NamedDevice> alsaNamedDevices();
std::vector<CardDevice> alsaCardDevices();

}  // namespace platform
