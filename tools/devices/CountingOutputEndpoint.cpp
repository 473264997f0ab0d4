#include "devices/CountingOutputEndpoint.h"

#include <atomic>
#include <utility>

namespace {

class CountingOutputStream : public platform::OutputStream {
  public:
    CountingOutputStream(std::unique_ptr<platform::OutputStream> inner,
                         std::shared_ptr<std::atomic<std::uint64_t>> taken,
                         std::shared_ptr<DeviceOutages> outages)
        : inner_(std::move(inner)), taken_(std::move(taken)), outages_(std::move(outages)) {}

    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        bool played = inner_->write(data, bytes);
        if (played) {
            outages_->cameBack(DeviceOutages::Clock::now());
        } else if (!aborted_.load()) {
            // Taken all the same, in its time, by a device that is away.
            outages_->wentAway(DeviceOutages::Clock::now());
            outages_->lost(bytes);
        } else {
            return played;
        }
        taken_->fetch_add(bytes, std::memory_order_release);
        return played;
    }
    void abort() override {
        aborted_.store(true);  // first: a write this ends is no outage
        inner_->abort();
    }
    void resume() override {
        inner_->resume();
        aborted_.store(false);
    }
    void setVolume(std::uint32_t volume) override { inner_->setVolume(volume); }
    void blockQueued() override { inner_->blockQueued(); }
    void blockDone(bool played) override { inner_->blockDone(played); }
    platform::EndpointResult closeResult() override { return inner_->closeResult(); }

  private:
    std::unique_ptr<platform::OutputStream> inner_;
    std::shared_ptr<std::atomic<std::uint64_t>> taken_;
    std::shared_ptr<DeviceOutages> outages_;
    // Between abort() and resume() (the resetting thread); read by write() (completion thread).
    std::atomic<bool> aborted_{false};
};

}  // namespace

CountingOutputEndpoint::CountingOutputEndpoint(std::shared_ptr<platform::OutputEndpoint> inner)
    : inner_(std::move(inner)),
      taken_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      outages_(std::make_shared<DeviceOutages>("output device")) {}

platform::EndpointResult CountingOutputEndpoint::open(
    const platform::PcmFormat& format, std::unique_ptr<platform::OutputStream>* stream) {
    std::unique_ptr<platform::OutputStream> opened;
    const platform::EndpointResult result = inner_->open(format, &opened);
    if (result != platform::EndpointResult::Ok) {
        return result;
    }
    auto taken = std::make_shared<std::atomic<std::uint64_t>>(0);
    *stream = std::make_unique<CountingOutputStream>(std::move(opened), taken, outages_);
    std::lock_guard<std::mutex> guard(lock_);
    opened_ = format;
    taken_ = std::move(taken);
    return result;
}

std::optional<platform::PcmFormat> CountingOutputEndpoint::openedFormat() const {
    std::lock_guard<std::mutex> guard(lock_);
    return opened_;
}

std::uint64_t CountingOutputEndpoint::bytesTaken() const {
    std::lock_guard<std::mutex> guard(lock_);
    return taken_->load(std::memory_order_acquire);
}
