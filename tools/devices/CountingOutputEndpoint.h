// Wraps the output endpoint the tool plays on, to learn what the library cannot say: the
// format the device was really opened with (after the library's 16-bit retry), and how many
// bytes the device has taken, so the tool knows when its audio has played out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "endpoints/OutputEndpoint.h"

class CountingOutputEndpoint : public platform::OutputEndpoint {
  public:
    explicit CountingOutputEndpoint(std::shared_ptr<platform::OutputEndpoint> inner);

    platform::EndpointResult open(const platform::PcmFormat& format,
                                  std::unique_ptr<platform::OutputStream>* stream) override;

    void traceCall(const platform::OutputCall& call) override;

    // The format of the last stream opened, if any opened.
    std::optional<platform::PcmFormat> openedFormat() const;

    // Bytes the last stream opened has taken (written and not aborted).
    std::uint64_t bytesTaken() const;

  private:
    std::shared_ptr<platform::OutputEndpoint> inner_;
    // Guards opened_ and taken_ (the pointer): the opening thread and the tool's main thread.
    mutable std::mutex lock_;
    std::optional<platform::PcmFormat> opened_;
    // The count itself is written by the stream's write() (completion thread) and read by the
    // tool's main thread; each open gets a new one, so a stream still closing counts into its own.
    std::shared_ptr<std::atomic<std::uint64_t>> taken_;
};
