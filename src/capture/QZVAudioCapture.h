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

    // From within the callback, on the handle's own worker, nothing can wait for that worker:
    // clears the pair, asks the worker to stop and answers true; the worker leaves once the
    // callback returns, and a later deinit or destroy from another thread joins it. False on
    // any other thread, doing nothing.
    bool requestStopFromOwnWorker();
    // Destroy from within the callback is refused that way.
    bool refuseDestroyHere() override { return requestStopFromOwnWorker(); }

    // The device's sink: context is the handle, or NULL from a delivery that raced a stop.
    static void forwardCapturedData(const void* data, std::uint32_t bytes, void* context);

    // The caller's pair. Written by the caller's thread while no worker runs (init, the
    // destructor) or by the worker itself (deinit or destroy from within the callback); read by
    // the worker (forwardCapturedData), callback first, then user data.
    std::atomic<QZVAudioCaptureCallback> callback{nullptr};
    std::atomic<void*> userData{nullptr};
    // The owned device; caller's thread only.
    AudioCaptureDevice* device = nullptr;

    static_assert(std::atomic<QZVAudioCaptureCallback>::is_always_lock_free,
                  "callback is a lock-free atomic");
};
