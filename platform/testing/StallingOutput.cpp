/*
 * Wraps an output endpoint so that opening, resuming and closing go through a shared StallSwitch
 * before reaching the real one. The other stream calls are forwarded directly, so audio keeps
 * flowing while the switch is held.
 */
#include "testing/StallingOutput.h"

#include <utility>

namespace platform {

namespace {

class StallingOutputStream : public OutputStream {
  public:
    StallingOutputStream(std::unique_ptr<OutputStream> inner, std::shared_ptr<StallSwitch> stall)
        : inner_(std::move(inner)), stall_(std::move(stall)) {}
    // Waits before inner_ is destroyed, so a held close leaves the real stream open meanwhile.
    ~StallingOutputStream() override { stall_->pass(); }

    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        return inner_->write(data, bytes);
    }
    // Bypasses the switch so that playback can still be cut short while another call hangs in it.
    void abort() override { inner_->abort(); }
    void resume() override {
        stall_->pass();
        inner_->resume();
    }
    void setVolume(std::uint32_t volume) override { inner_->setVolume(volume); }
    void blockQueued() override { inner_->blockQueued(); }
    void blockDone(bool played) override { inner_->blockDone(played); }
    EndpointResult closeResult() override { return inner_->closeResult(); }
    bool lost() const override { return inner_->lost(); }

  private:
    std::unique_ptr<OutputStream> inner_;
    std::shared_ptr<StallSwitch> stall_;
};

}  // namespace

StallingOutput::StallingOutput(std::shared_ptr<OutputEndpoint> inner,
                               std::shared_ptr<StallSwitch> stall)
    : inner_(std::move(inner)), stall_(std::move(stall)) {}

EndpointResult StallingOutput::open(const PcmFormat& format,
                                    std::unique_ptr<OutputStream>* stream) {
    stall_->pass();
    std::unique_ptr<OutputStream> opened;
    const EndpointResult result = inner_->open(format, &opened);
    // Wraps whatever stream the inner endpoint delivered; without one, *stream is left alone and
    // only the result reports the failure.
    if (opened != nullptr) {
        *stream = std::make_unique<StallingOutputStream>(std::move(opened), stall_);
    }
    return result;
}

}  // namespace platform
