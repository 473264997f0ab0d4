// DirectSound capture's device on a real machine: ALSA's "default" PCM for capture, or
// another PCM by its name.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "alsa/AlsaPcm.h"
#include "alsa/AlsaStreamReport.h"
#include "endpoints/InputEndpoint.h"

namespace platform {

class AlsaInputEndpoint : public InputEndpoint {
  public:
    // Capture consumers read in chunks of an eighth of a second, at most this many bytes,
    // whole frames; a period is one chunk, so each chunk arrives as soon as it is complete.
    static constexpr std::uint32_t kChunkBytesMax = 1600;
    // ALSA's buffer: as many periods as the capture buffer has chunks. Only one period adds
    // latency; the rest is room for a late reader.
    static constexpr unsigned kPeriods = 16;

    explicit AlsaInputEndpoint(std::string device = AlsaPcm::kDefaultDevice);
    ~AlsaInputEndpoint() override;

    // Opens the PCM a capture buffer will need and keeps it for the next open(), so a probe
    // and the open after it cost one connection to a sound server, not two.
    EndpointResult probe() override;
    EndpointResult open(const PcmFormat& format, CaptureTarget* target,
                        std::unique_ptr<InputStream>* stream) override;

    // Shared with every stream this endpoint opened; the latest open's geometry.
    const AlsaStreamReport& report() const { return *report_; }

    // The period a format gets: one chunk's frames, at least one frame.
    static std::uint32_t periodFramesFor(const PcmFormat& format);

  private:
    const std::string device_;
    std::shared_ptr<AlsaStreamReport> report_;
    // The last probe's PCM, unconfigured, until an open() takes it or a later probe replaces
    // it; any thread that probes or opens.
    std::mutex spareLock_;
    std::unique_ptr<AlsaPcm> spare_;
};

}  // namespace platform
