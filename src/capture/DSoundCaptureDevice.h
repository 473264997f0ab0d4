// The capture device on DirectSound: a looping buffer of sixteen chunks that signals one event
// at every chunk end, and a worker that wakes on it and hands each whole chunk to the sink
// straight from the buffer. After a second without a notification the worker releases the
// capture objects and opens them again, once per silent second, so a device that was missing
// or went quiet recovers by itself.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

#include "device/AudioCaptureDevice.h"

class CaptureObjectsCall;

class DSoundCaptureDevice : public AudioCaptureDevice {
  public:
    // Creates the notification event and initialises COM for the calling thread.
    DSoundCaptureDevice();
    // Closes, then closes the event.
    ~DSoundCaptureDevice() override;
    DSoundCaptureDevice(const DSoundCaptureDevice&) = delete;
    DSoundCaptureDevice& operator=(const DSoundCaptureDevice&) = delete;

    std::int32_t open(std::int32_t channels, std::int32_t samplesPerSec,
                      std::int32_t bitsPerSample) override;
    std::int32_t start(CaptureSink sink, void* context) override;
    void stop() override;
    void close() override;
    std::int32_t getData(void* buffer, std::int32_t bytes) override;

  private:
    // Whether the calling thread is the worker, which stop cannot wait for.
    bool onWorkerThread() const;
    static DWORD WINAPI workerEntry(LPVOID parameter);
    std::int32_t runLoop();
    DWORD waitForNotification();
    std::int32_t drain();
    void deliver(const void* data, std::uint32_t bytes);
    // Releases the capture objects on a call of their own: 0 once they are released or left
    // to that call's thread, -1 when they are still the device's (no memory or, on the worker,
    // no thread for the call; the next silent second tries again).
    std::int32_t releaseObjects();
    // Off the worker: a release that had no thread goes to one side with the event its objects
    // may signal, and the device goes on with a new event.
    void keepUnreleased(CaptureObjectsCall* call);
    void restart();
    // Runs a call on the capture objects: the caller's thread waits up to milliseconds, the
    // worker until it is asked to stop. True when the call is done, false when it was left to
    // its thread.
    bool runCall(CaptureObjectsCall* call, DWORD milliseconds);
    // Gives up a creation still running: it keeps the event its positions name (a new one
    // takes its place), and releases what it makes. On the worker, only once it is joined.
    void leaveCreation(CaptureObjectsCall* call);

    // The triple of the last open; caller's thread before start, the worker while it runs.
    std::int32_t channels_ = 0;
    std::int32_t samplesPerSec_ = 0;
    std::int32_t bitsPerSample_ = 0;

    // Written by the caller's thread (start, stop), read by the worker (deliver). stop clears
    // the sink before the context and raises the flag last; deliver reads sink, then context.
    std::atomic<CaptureSink> sink_{nullptr};
    std::atomic<void*> sinkContext_{nullptr};
    // Written by the caller's thread (start, stop) or by the worker (stop from its own sink);
    // read by the worker at every wake.
    std::atomic<std::int32_t> stopRequested_{0};
    // Written by the worker as it begins and by the caller's thread after joining it; read by
    // any thread to tell whether it is the worker.
    std::atomic<DWORD> workerThreadId_{0};

    // The capture objects and the geometry: the caller's thread before start and after stop
    // has joined the worker; the worker while it runs.
    IDirectSoundCapture* capture_ = nullptr;
    IDirectSoundCaptureBuffer* captureBuffer_ = nullptr;
    IDirectSoundNotify* notify_ = nullptr;
    HANDLE thread_ = nullptr;  // caller's thread only
    WAVEFORMATEX format_ = {};
    // Made by the constructor, closed by the destructor; replaced on the caller's thread when
    // a creation that was given up takes it along.
    HANDLE notifyEvent_ = nullptr;
    // A creation the worker gave up as it stopped, with its reference; the worker writes it,
    // the caller's thread takes it once it has joined the worker.
    CaptureObjectsCall* leftCreation_ = nullptr;
    // A release that had no thread, with its objects: tried again at the next release off the
    // worker, and let go unreleased at destruction if there is still no thread. Caller's
    // thread only.
    CaptureObjectsCall* unreleased_ = nullptr;
    std::uint32_t bufferBytes_ = 0;
    std::uint32_t readOffset_ = 0;
    std::uint32_t chunkBytes_ = 0;

    static_assert(std::atomic<CaptureSink>::is_always_lock_free, "sink is a lock-free atomic");
    static_assert(std::atomic<void*>::is_always_lock_free, "context is a lock-free atomic");
    static_assert(std::atomic<std::int32_t>::is_always_lock_free, "flag is a lock-free atomic");
    static_assert(std::atomic<DWORD>::is_always_lock_free, "id is a lock-free atomic");
};
