// One stream of the virtual output device; the device keeps the record and the clock.
#pragma once

#include <chrono>

#include "endpoints/OutputEndpoint.h"

namespace platform {

class VirtualOutput;

class VirtualOutputStream : public OutputStream {
  public:
    VirtualOutputStream(VirtualOutput& owner, const PcmFormat& format);
    ~VirtualOutputStream() override;

    bool write(const std::uint8_t* data, std::uint32_t bytes) override;
    void abort() override;
    void resume() override;
    void setVolume(std::uint32_t volume) override;
    void blockQueued() override;
    void blockDone(bool played) override;
    EndpointResult closeResult() override;
    bool lost() const override;

  private:
    friend class VirtualOutput;
    VirtualOutput& owner_;
    const PcmFormat format_;
    // Guarded by the owner's mutex: the completion thread and the thread resetting.
    bool aborted_ = false;
    std::uint64_t lossesAtOpen_ = 0;  // the device's losses when it opened; lost once more

    // Real-time clock: when the bytes written so far will have played.
    std::chrono::steady_clock::time_point playedUntil_{};
};

}  // namespace platform
