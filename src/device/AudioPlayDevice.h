// The interface a playback handle drives its device through.
#pragma once

#include <cstdint>

#include "device/CaptureSink.h"

class AudioPlayDevice {
  public:
    virtual ~AudioPlayDevice() {}

    // Opens the output device for the format; 0 or -1. Owner's thread.
    virtual std::int32_t open(std::int32_t channels, std::int32_t samplesPerSec,
                              std::int32_t bitsPerSample) = 0;
    // Readies the device for data; sink and context are unused (NULL). 0 or -1.
    virtual std::int32_t start(CaptureSink sink, void* context) = 0;
    // Stops output and drops what is queued. Any number of times.
    virtual void stop() = 0;
    // Stops and releases the platform objects; harmless on a closed device.
    virtual void close() = 0;
    // Queues bytes for playback: bytes, 0 when the ring filled first, -1 when not running.
    virtual std::int32_t playData(const void* data, std::int32_t bytes) = 0;
};
