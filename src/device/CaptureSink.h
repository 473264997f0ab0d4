// How a capture device hands captured bytes to its owner.
#pragma once

#include <cstdint>

// Called on the capture worker for every piece of captured data; data is valid only during the
// call. context is the value given to AudioCaptureDevice::start.
typedef void (*CaptureSink)(const void* data, std::uint32_t bytes, void* context);
