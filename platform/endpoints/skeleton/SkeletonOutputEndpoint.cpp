#include "skeleton/SkeletonOutputEndpoint.h"

#include <atomic>

namespace platform {

namespace {

// One open stream. The waveOut device owns it and destroys it at waveOutClose, after the last
// write() has returned: close the device in the destructor.
class SkeletonOutputStream : public OutputStream {
  public:
    explicit SkeletonOutputStream(std::atomic<std::uint64_t>* taken) : taken_(taken) {}

    // On the completion thread, one block at a time in queue order. Hand the bytes to the
    // device and return once they are taken (the library reuses the block's memory next),
    // pacing as the device requires: a real device blocks here while its buffer is full.
    // Return false when aborted or when the device is lost: the block counts as done anyway,
    // so a lost device never jams the library's ring.
    bool write(const std::uint8_t* data, std::uint32_t bytes) override {
        (void)data;
        if (aborted_.load()) {
            return false;
        }
        taken_->fetch_add(bytes);
        return true;
    }

    // On the thread of waveOutReset/waveOutClose, while write() may be blocked: make it return
    // false promptly and drop what the device still buffers.
    void abort() override { aborted_.store(true); }

    // After a reset: writes play again on the same open device.
    void resume() override { aborted_.store(false); }

    // setVolume, blockQueued, blockDone and closeResult have defaults that suit a device
    // with nothing to say about them.

  private:
    std::atomic<std::uint64_t>* const taken_;  // the endpoint's, which outlives the stream
    // Set by abort() and cleared by resume() (the caller's thread), read by write().
    std::atomic<bool> aborted_{false};
};

}  // namespace

EndpointResult SkeletonOutputEndpoint::open(const PcmFormat& format,
                                            std::unique_ptr<OutputStream>* stream) {
    if (format.blockAlign() == 0) {
        return EndpointResult::BadFormat;
    }
    *stream = std::make_unique<SkeletonOutputStream>(&taken_);
    return EndpointResult::Ok;
}

}  // namespace platform
