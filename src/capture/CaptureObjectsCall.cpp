#include "capture/CaptureObjectsCall.h"

#include <cstring>
#include <new>

#include "capture/CaptureGeometry.h"

namespace {

// Sixteen zero bytes: the default capture device.
constexpr GUID kDefaultCaptureDevice = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

}  // namespace

CaptureObjectsCall* CaptureObjectsCall::toCreate(const WAVEFORMATEX& format,
                                                 std::uint32_t chunkBytes, HANDLE event) {
    CaptureObjectsCall* call =
        new (std::nothrow) CaptureObjectsCall(true, CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (call != nullptr) {
        call->format_ = format;
        call->bufferBytes_ = qzv::captureBufferBytes(chunkBytes);
        for (std::uint32_t i = 0; i < qzv::kChunksPerBuffer; ++i) {
            call->positions_[i].dwOffset = qzv::notificationOffset(chunkBytes, i);
            // The sixteen positions share one event, so a signal says that some chunk is complete,
            // not which one.
            call->positions_[i].hEventNotify = event;
        }
    }
    return call;
}

CaptureObjectsCall* CaptureObjectsCall::toRelease(const Objects& objects) {
    CaptureObjectsCall* call =
        new (std::nothrow) CaptureObjectsCall(false, CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (call != nullptr) {
        // No reference is added: the call takes over the caller's references and releases them.
        call->objects_ = objects;
    }
    return call;
}

CaptureObjectsCall::CaptureObjectsCall(bool create, HANDLE done) : create_(create), done_(done) {}

CaptureObjectsCall::~CaptureObjectsCall() {
    releaseAll();  // nothing left unless run() never ran
    if (done_ != nullptr) {
        CloseHandle(done_);
    }
    if (adoptedEvent_ != nullptr) {
        CloseHandle(adoptedEvent_);
        adoptedEvent_ = nullptr;
    }
}

bool CaptureObjectsCall::waitOr(HANDLE wake) {
    if (done_ != nullptr && wake != nullptr) {
        const HANDLE handles[2] = {done_, wake};
        // When both are signalled the lower index wins, so a finished call is not reported as
        // interrupted. The zero mask keeps window messages from ending the wait.
        const DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, 0);
        if (r == WAIT_OBJECT_0 + 1) {
            return false;
        }
    }
    // Done (or nothing to wait on but the call): the thread only has to leave now.
    return wait(INFINITE);
}

CaptureObjectsCall::Objects CaptureObjectsCall::takeObjects() {
    const Objects made = objects_;
    // Cleared so that the destructor does not release what the caller now owns.
    objects_ = Objects{nullptr, nullptr, nullptr};
    return made;
}

void CaptureObjectsCall::run() {
    if (create_) {
        // Failure is assumed until the last step, so an early stop needs no cleanup here: whatever
        // was made stays in objects_ for releaseAll().
        status_ = -1;
        if (SUCCEEDED(
                DirectSoundCaptureCreate(&kDefaultCaptureDevice, &objects_.capture, nullptr))) {
            DSCBUFFERDESC desc;
            std::memset(&desc, 0, sizeof desc);
            desc.dwSize = sizeof desc;
            desc.dwBufferBytes = bufferBytes_;
            desc.lpwfxFormat = &format_;
            if (SUCCEEDED(
                    objects_.capture->CreateCaptureBuffer(&desc, &objects_.buffer, nullptr)) &&
                SUCCEEDED(objects_.buffer->QueryInterface(
                    IID_IDirectSoundNotify, reinterpret_cast<void**>(&objects_.notify))) &&
                SUCCEEDED(
                    objects_.notify->SetNotificationPositions(qzv::kChunksPerBuffer, positions_))) {
                // Started only after the positions are set, since DirectSound refuses to change
                // them while the buffer is capturing.
                objects_.buffer->Start(DSCBSTART_LOOPING);
                status_ = 0;
            }
        }
    } else {
        releaseAll();
        status_ = 0;
    }
    // Signalled last, so a waiter finds the status and objects already written.
    if (done_ != nullptr) {
        SetEvent(done_);
    }
}

void CaptureObjectsCall::forget() {
    objects_ = Objects{nullptr, nullptr, nullptr};
    adoptedEvent_ = nullptr;  // the objects may still signal it: it stays open with them
}

void CaptureObjectsCall::leftBehind() {
    releaseAll();  // nobody took what the creation made
}

// Releases in reverse order of creation, stopping the buffer before letting it go. Each pointer is
// nulled, so run(), leftBehind() and the destructor can all call this, and a half-finished
// creation is handled too.
void CaptureObjectsCall::releaseAll() {
    if (objects_.notify != nullptr) {
        objects_.notify->Release();
        objects_.notify = nullptr;
    }
    if (objects_.buffer != nullptr) {
        objects_.buffer->Stop();
        objects_.buffer->Release();
        objects_.buffer = nullptr;
    }
    if (objects_.capture != nullptr) {
        objects_.capture->Release();
        objects_.capture = nullptr;
    }
}
