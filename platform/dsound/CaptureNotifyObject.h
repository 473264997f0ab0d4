// The IDirectSoundNotify a capture buffer hands out; it keeps its buffer alive.
#pragma once

#include <dsound.h>

#include <atomic>

namespace platform {
namespace dsound {

class CaptureBufferObject;

class CaptureNotifyObject final : public IDirectSoundNotify {
  public:
    // A new notify object holding a reference to buffer, or NULL when memory runs out.
    static IDirectSoundNotify* create(CaptureBufferObject* buffer);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

  private:
    explicit CaptureNotifyObject(CaptureBufferObject* buffer);
    ~CaptureNotifyObject();

    std::atomic<ULONG> refs_{1};  // any thread
    CaptureBufferObject* const buffer_;
};

}  // namespace dsound
}  // namespace platform
