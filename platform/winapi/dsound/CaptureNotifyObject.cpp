/*
 * Forwards notification positions to the capture buffer, holding a reference from construction to
 * destruction so the buffer outlives it.
 */
#include "dsound/CaptureNotifyObject.h"

#include <new>

#include "dsound/CaptureBufferObject.h"
#include "winapi/DSoundObjectCount.h"

namespace platform {
namespace dsound {

IDirectSoundNotify* CaptureNotifyObject::create(CaptureBufferObject* buffer) {
    // When the allocation fails the constructor never runs, so the buffer's reference count is
    // left untouched.
    return new (std::nothrow) CaptureNotifyObject(buffer);
}

CaptureNotifyObject::CaptureNotifyObject(CaptureBufferObject* buffer) : buffer_(buffer) {
    buffer_->AddRef();
    countObject(ObjectKind::Notify, +1);
}

CaptureNotifyObject::~CaptureNotifyObject() {
    countObject(ObjectKind::Notify, -1);
    // Comes last because it may drop the final reference and delete the buffer.
    buffer_->Release();
}

HRESULT CaptureNotifyObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDirectSoundNotify)) {
        return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    *object = static_cast<IDirectSoundNotify*>(this);
    return S_OK;
}

HRESULT CaptureNotifyObject::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
    return buffer_->setNotificationPositions(count, positions);
}

}  // namespace dsound
}  // namespace platform
