// The IDirectSoundCapture object DirectSoundCaptureCreate hands out: one capture device,
// bound to the input endpoint that was the default when it was created.
#pragma once

#include <windows.h>
#include <dsound.h>

#include <memory>

#include "endpoints/InputEndpoint.h"
#include "dsound/ComObject.h"

namespace platform {
namespace dsound {

class CaptureDeviceObject final : public ComObject<CaptureDeviceObject, IDirectSoundCapture> {
  public:
    explicit CaptureDeviceObject(std::shared_ptr<InputEndpoint> endpoint);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT CreateCaptureBuffer(LPCDSCBUFFERDESC description, IDirectSoundCaptureBuffer** buffer,
                                LPUNKNOWN outer) override;

  private:
    friend class ComObject<CaptureDeviceObject, IDirectSoundCapture>;

    ~CaptureDeviceObject();

    const std::shared_ptr<InputEndpoint> endpoint_;
};

}  // namespace dsound
}  // namespace platform
