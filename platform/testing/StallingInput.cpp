/*
 * Wraps an input endpoint so that its calls first go through a shared StallSwitch and then on to
 * the real endpoint. open() wraps the stream it gets as well, handing it the same switch, so one
 * hold() covers the endpoint and its streams.
 */
#include "testing/StallingInput.h"

#include <utility>

namespace platform {

namespace {

class StallingInputStream : public InputStream {
  public:
    StallingInputStream(std::unique_ptr<InputStream> inner, std::shared_ptr<StallSwitch> stall)
        : inner_(std::move(inner)), stall_(std::move(stall)) {}
    // Members are destroyed after this body, so the inner stream closes only once the switch lets
    // go.
    ~StallingInputStream() override { stall_->pass(); }

    EndpointResult start() override {
        stall_->pass();
        return inner_->start();
    }
    void stop() override {
        stall_->pass();
        inner_->stop();
    }

  private:
    std::unique_ptr<InputStream> inner_;
    std::shared_ptr<StallSwitch> stall_;
};

}  // namespace

StallingInput::StallingInput(std::shared_ptr<InputEndpoint> inner,
                             std::shared_ptr<StallSwitch> stall)
    : inner_(std::move(inner)), stall_(std::move(stall)) {}

EndpointResult StallingInput::probe() {
    stall_->pass();
    return inner_->probe();
}

EndpointResult StallingInput::open(const PcmFormat& format, CaptureTarget* target,
                                   std::unique_ptr<InputStream>* stream) {
    stall_->pass();
    std::unique_ptr<InputStream> opened;
    const EndpointResult result = inner_->open(format, target, &opened);
    // When the inner open yields no stream, the caller's pointer stays untouched.
    if (opened != nullptr) {
        *stream = std::make_unique<StallingInputStream>(std::move(opened), stall_);
    }
    return result;
}

}  // namespace platform
