/*
 * Ties the library's capture handle to the queue its callback fills. start() creates the handle on
 * first use and keeps it for later starts.
 */
#include "sessions/CaptureSession.h"

#include <cstdint>

#include "cli/ToolError.h"

// The extra 65536 bytes leave room even for a tiny queueSeconds.
CaptureSession::CaptureSession(const AudioFormat& format, double queueSeconds)
    : format_(format),
      queue_(std::make_unique<CaptureQueue>(
          static_cast<std::size_t>(queueSeconds * format.bytesPerSec()) + 65536)) {}

// The callback holds a raw pointer to the queue, so capture is stopped and the handle destroyed
// here, before the members are released.
CaptureSession::~CaptureSession() {
    stop();
    if (handle_ != nullptr) {
        QZVAudioCapture_destroy(handle_);
        handle_ = nullptr;
    }
}

void CaptureSession::start() {
    if (handle_ == nullptr) {
        handle_ = QZVAudioCapture_create();
        if (handle_ == nullptr) {
            throw ToolError::failure("out of memory");
        }
    }
    if (QZVAudioCapture_init(handle_, static_cast<std::int32_t>(format_.channels),
                             static_cast<std::int32_t>(format_.samplesPerSec),
                             static_cast<std::int32_t>(format_.bitsPerSample),
                             &CaptureQueue::callback, queue_.get()) != 0) {
        throw ToolError::failure("the capture did not start");
    }
}

void CaptureSession::stop() {
    if (handle_ != nullptr) {
        QZVAudioCapture_deinit(handle_);
    }
}
