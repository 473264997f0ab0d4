// The IDirectSoundNotify a capture buffer hands out; it keeps its buffer alive.
#pragma once

#include <windows.h>
#include <dsound.h>

#include "dsound/ComObject.h"

namespace platform {
namespace dsound {

class CaptureBufferObject;

class CaptureNotifyObject final : public ComObject<CaptureNotifyObject, IDirectSoundNotify> {
  public:
    // A new notify object holding a reference to buffer, or NULL when memory runs out.
    static IDirectSoundNotify* create(CaptureBufferObject* buffer);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

  private:
    friend class ComObject<CaptureNotifyObject, IDirectSoundNotify>;

    explicit CaptureNotifyObject(CaptureBufferObject* buffer);
    ~CaptureNotifyObject();

    CaptureBufferObject* const buffer_;
};

}  // namespace dsound
}  // namespace platform
