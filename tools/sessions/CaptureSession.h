// One capture handle of the library, delivering into a CaptureQueue.
#pragma once

#include <memory>

#include "files/AudioFormat.h"
#include "qzvaudio.h"
#include "sessions/CaptureQueue.h"

class CaptureSession {
  public:
    // The queue holds queueSeconds of audio for the main thread to take.
    explicit CaptureSession(const AudioFormat& format, double queueSeconds = 4.0);
    ~CaptureSession();

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Creates and initialises the handle. Throws ToolError::failure.
    void start();

    // Deinitialises: when it returns the callback has run for the last time. Idempotent.
    void stop();

    CaptureQueue& queue() { return *queue_; }
    const AudioFormat& format() const { return format_; }

  private:
    const AudioFormat format_;
    std::unique_ptr<CaptureQueue> queue_;
    QZVAudioCapture* handle_ = nullptr;
};
