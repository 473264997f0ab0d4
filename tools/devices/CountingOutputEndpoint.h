// Wraps the output endpoint the tool plays on, to learn what the library cannot say: the
// format the device was really opened with (after the library's 16-bit retry), how many
// bytes the device has taken, so the tool knows when its audio has played out, and when the
// device went away: a block refused without a reset is a block played into nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/DeviceOutages.h"
#include "endpoints/OutputEndpoint.h"

class CountingOutputEndpoint : public platform::OutputEndpoint {
  public:
    explicit CountingOutputEndpoint(std::shared_ptr<platform::OutputEndpoint> inner);

    platform::EndpointResult open(const platform::PcmFormat& format,
                                  std::unique_ptr<platform::OutputStream>* stream) override;

    // The format of the last stream opened, if any opened.
    std::optional<platform::PcmFormat> openedFormat() const;

    // Bytes the last stream opened has taken (written and not aborted: played, or lost while
    // the device was away).
    std::uint64_t bytesTaken() const;

    // The output device's outages, over every stream opened.
    const DeviceOutages& outages() const { return *outages_; }

  private:
    std::shared_ptr<platform::OutputEndpoint> inner_;
    // Guards opened_ and taken_ (the pointer): the opening thread and the tool's main thread.
    mutable std::mutex lock_;
    std::optional<platform::PcmFormat> opened_;
    // The count itself is written by the stream's write() (completion thread) and read by the
    // tool's main thread; each open gets a new one, so a stream still closing counts into its own.
    std::shared_ptr<std::atomic<std::uint64_t>> taken_;
    // Fed by every stream's write() (completion thread), read by the tool's main thread.
    const std::shared_ptr<DeviceOutages> outages_;
};
