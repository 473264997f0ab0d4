// The object behind a capture handle: the caller's callback and user data, and the capture
// device it owns and bridges to that callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "qzvaudio.h"

#include "device/AudioCaptureDevice.h"
#include "device/AudioHandle.h"

struct QZVAudioCapture final : public AudioHandle {
  public:
    // Makes its DSoundCaptureDevice; device stays NULL when that allocation fails.
    QZVAudioCapture();
    // Closes the device (joining its worker) before the callback and user data are cleared,
    // so a delivery in flight never pairs the callback with other user data.
    ~QZVAudioCapture() override;
    QZVAudioCapture(const QZVAudioCapture&) = delete;
    QZVAudioCapture& operator=(const QZVAudioCapture&) = delete;

    // The device's sink: context is the handle, or NULL from a delivery that raced a stop.
    // A handle asked from within the callback to stop (deinit or destroy there) clears the
    // pair and asks the worker to leave as soon as the callback returns.
    static void forwardCapturedData(const void* data, std::uint32_t bytes, void* context);

    // The caller's pair. Written by the caller's thread while no worker runs (init, the
    // destructor) or by the worker itself (once the callback that asked to stop has returned);
    // read by the worker (forwardCapturedData), callback first, then user data.
    std::atomic<QZVAudioCaptureCallback> callback{nullptr};
    std::atomic<void*> userData{nullptr};
    // The owned device; caller's thread only.
    AudioCaptureDevice* device = nullptr;

    static_assert(std::atomic<QZVAudioCaptureCallback>::is_always_lock_free,
                  "callback is a lock-free atomic");
};
