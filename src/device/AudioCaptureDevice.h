// The interface a capture handle drives its device through.
#pragma once

#include <cstdint>

#include "device/CaptureSink.h"

class AudioCaptureDevice {
  public:
    virtual ~AudioCaptureDevice() {}

    // Prepares the device for the format; 0 or -1. Owner's thread.
    virtual std::int32_t open(std::int32_t channels, std::int32_t samplesPerSec,
                              std::int32_t bitsPerSample) = 0;
    // Begins delivering to sink(data, bytes, context) on the device's worker; status.
    virtual std::int32_t start(CaptureSink sink, void* context) = 0;
    // Ends delivery; when it returns the sink is not called again. Any number of times.
    virtual void stop() = 0;
    // Stops and releases the platform objects; harmless on a closed device.
    virtual void close() = 0;
    // Pulling data is not offered: -1.
    virtual std::int32_t getData(void* buffer, std::int32_t bytes) = 0;
};
