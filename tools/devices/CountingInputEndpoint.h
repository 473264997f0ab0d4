// Wraps the input endpoint the tool captures from, to count the streams the library opens on
// it: every one after the first is a restart of a capture that went silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "endpoints/InputEndpoint.h"

class CountingInputEndpoint : public platform::InputEndpoint {
  public:
    explicit CountingInputEndpoint(std::shared_ptr<platform::InputEndpoint> inner)
        : inner_(std::move(inner)) {}

    platform::EndpointResult probe() override { return inner_->probe(); }

    platform::EndpointResult open(const platform::PcmFormat& format,
                                  platform::CaptureTarget* target,
                                  std::unique_ptr<platform::InputStream>* stream) override {
        opens_.fetch_add(1, std::memory_order_relaxed);
        return inner_->open(format, target, stream);
    }

    // Streams asked for so far, whether they opened or not.
    std::uint32_t opens() const { return opens_.load(std::memory_order_relaxed); }

  private:
    std::shared_ptr<platform::InputEndpoint> inner_;
    // Bumped by whoever opens (the caller's thread at init, the capture worker on a restart),
    // read by the tool's main thread.
    std::atomic<std::uint32_t> opens_{0};
};
