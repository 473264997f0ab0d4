// What DirectSound capture sits on: an input endpoint opens streams that feed a looping
// capture buffer through a CaptureTarget.
#pragma once

#include <cstdint>
#include <memory>

#include "endpoints/EndpointResult.h"
#include "endpoints/PcmFormat.h"

namespace platform {

// Implemented by the stand-in's capture buffer. push() appends captured bytes at the write
// cursor, advances the cursors and signals the notifications passed. Called by one thread at
// a time: the endpoint's own thread, or a test's thread under the manual clock.
class CaptureTarget {
  public:
    virtual ~CaptureTarget() = default;
    virtual void push(const std::uint8_t* data, std::uint32_t bytes) = 0;
};

// One open input stream, owned by the capture buffer that opened it.
class InputStream {
  public:
    virtual ~InputStream() = default;

    // Starts feeding the target (IDirectSoundCaptureBuffer::Start).
    virtual EndpointResult start() = 0;

    // Stops feeding; when it returns, push() is no longer called. Idempotent.
    virtual void stop() = 0;
};

class InputEndpoint {
  public:
    virtual ~InputEndpoint() = default;

    // Whether a capture device is there (DirectSoundCaptureCreate): Ok or NoDevice.
    virtual EndpointResult probe() = 0;

    // Opens a stream for format feeding target, which outlives the stream. Returns Ok and
    // sets *stream, or why not (BadFormat, NoDevice, ...).
    virtual EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                                std::unique_ptr<InputStream>* stream) = 0;
};

}  // namespace platform
