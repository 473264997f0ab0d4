// Peak and RMS levels per channel, over everything seen and over the stretch since the last
// status-line redraw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LevelMeter {
  public:
    explicit LevelMeter(std::uint32_t channels);

    // Adds frames of interleaved samples (PcmCodec's scale).
    void add(const std::int32_t* samples, std::size_t frames);

    std::uint32_t channels() const { return static_cast<std::uint32_t>(total_.size()); }
    std::uint64_t frames() const { return frames_; }

    // Over everything: the highest peak and the RMS of all channels together, as fractions
    // of full scale.
    double peak() const;
    double rms() const;

    // Since the last call, per channel: the peak, as a fraction of full scale. Starts a new
    // stretch.
    std::vector<double> takeWindowPeaks();

  private:
    struct Sums {
        double peak = 0;
        double squares = 0;
    };
    std::vector<Sums> total_;
    std::vector<double> window_;
    std::uint64_t frames_ = 0;
};
