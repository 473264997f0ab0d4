// waveOut's device on a real machine: ALSA's "default" PCM (a card, PulseAudio or PipeWire),
// or another PCM by its name.
#pragma once

#include <memory>
#include <string>

#include "alsa/AlsaPcm.h"

#include "alsa/AlsaStreamReport.h"
#include "endpoints/OutputEndpoint.h"

namespace platform {

class AlsaOutputEndpoint : public OutputEndpoint {
  public:
    // waveOut hands over blocks of at most this many bytes; a period holds one, so each
    // block is a whole number of periods wherever the frame size divides it.
    static constexpr std::uint32_t kBlockBytes = 4096;
    // ALSA's buffer holds this many periods: one playing, one being written.
    static constexpr unsigned kPeriods = 2;

    explicit AlsaOutputEndpoint(std::string device = AlsaPcm::kDefaultDevice);

    EndpointResult open(const PcmFormat& format, std::unique_ptr<OutputStream>* stream) override;

    // Shared with every stream this endpoint opened; the latest open's geometry.
    const AlsaStreamReport& report() const { return *report_; }

  private:
    const std::string device_;
    std::shared_ptr<AlsaStreamReport> report_;
};

}  // namespace platform
