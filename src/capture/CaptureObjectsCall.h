// One of the capture device's calls that may not return while the device or the audio service
// does not answer: making the capture objects for a format (DirectSoundCaptureCreate to the
// buffer's Start), or stopping and releasing them. It runs as a DeviceCall, on a thread of its
// own, so whoever asked waits only as long as it chooses. Everything it touches is its own: the
// objects it makes or was given, copies of the format and the notification positions and, once a
// creation is given up, the event those positions name, which it closes when done with it.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <cstdint>

#include "device/DeviceCall.h"

class CaptureObjectsCall final : public DeviceCall {
  public:
    struct Objects {
        IDirectSoundCapture* capture;
        IDirectSoundCaptureBuffer* buffer;
        IDirectSoundNotify* notify;
    };

    // A creation for format, its sixteen notification positions at the ends of chunks of
    // chunkBytes (not 0), all naming event. NULL when there is no memory for it.
    static CaptureObjectsCall* toCreate(const WAVEFORMATEX& format, std::uint32_t chunkBytes,
                                        HANDLE event);
    // A release of objects, which the call now owns. NULL when there is no memory for it.
    static CaptureObjectsCall* toRelease(const Objects& objects);

    // Once started: waits until the call is done (true) or, first, wake is signalled (false).
    bool waitOr(HANDLE wake);
    // What a creation made (whatever was made before a step failed) and its status: 0 when
    // every step succeeded. For the one who had it finish; the call owns nothing after.
    Objects takeObjects();
    std::int32_t status() const { return status_; }
    // Gives a call that was given up (or a release kept for want of a thread) the event its
    // objects' positions name, to close once they are gone: they may signal it until then.
    void adoptEvent(HANDLE event) { adoptedEvent_ = event; }
    // For a release that never ran and never will: its objects and event are let go without a
    // call on them, which might not return on the thread that lets go.
    void forget();

  private:
    CaptureObjectsCall(bool create, HANDLE done);
    ~CaptureObjectsCall() override;
    void run() override;
    void leftBehind() override;
    void releaseAll();

    const bool create_;
    // Manual-reset, set as run() returns; NULL when it could not be made (waitOr then waits
    // for the call alone).
    const HANDLE done_;
    // These four: set by toCreate or toRelease on the asking thread before start() makes the
    // call's thread; that thread's while it runs; then the one who had it finish takes the
    // objects.
    Objects objects_ = {nullptr, nullptr, nullptr};
    WAVEFORMATEX format_ = {};
    std::uint32_t bufferBytes_ = 0;
    DSBPOSITIONNOTIFY positions_[16] = {};
    // Written on the call's thread by run(), read by the one who had it finish.
    std::int32_t status_ = -1;
    // Written by the caller that gave up, before it lets go; closed by the destructor.
    HANDLE adoptedEvent_ = nullptr;
};
