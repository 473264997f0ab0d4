// How long the host's thread waits for a device to open, in either direction, before it gives
// up: a device or audio service that does not answer is left to the thread making the call.
#pragma once

#include <windows.h>

namespace qzv {

constexpr DWORD kOpenWaitMs = 2000;

}  // namespace qzv
