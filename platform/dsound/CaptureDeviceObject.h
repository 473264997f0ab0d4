// The IDirectSoundCapture object DirectSoundCaptureCreate hands out: one capture device,
// bound to the input endpoint that was the default when it was created.
#pragma once

#include <dsound.h>

#include <atomic>
#include <memory>

#include "endpoint/InputEndpoint.h"

namespace platform {
namespace dsound {

class CaptureDeviceObject final : public IDirectSoundCapture {
  public:
    explicit CaptureDeviceObject(std::shared_ptr<InputEndpoint> endpoint);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateCaptureBuffer(LPCDSCBUFFERDESC description, IDirectSoundCaptureBuffer** buffer,
                                LPUNKNOWN outer) override;

  private:
    ~CaptureDeviceObject();

    std::atomic<ULONG> refs_{1};  // any thread
    const std::shared_ptr<InputEndpoint> endpoint_;
};

}  // namespace dsound
}  // namespace platform
