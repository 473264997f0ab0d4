// Measures a tone in one channel of a stream: where the sound starts and ends (above
// -40 dBFS) and its frequency from the rising zero crossings between, interpolated to a
// fraction of a sample, with hysteresis so that noise below the threshold counts for nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class ToneAnalyzer {
  public:
    static constexpr double kThreshold = 0.01;  // -40 dBFS

    ToneAnalyzer(std::uint32_t rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}

    // Adds frames of interleaved samples (PcmCodec's scale); looks at the first channel.
    void add(const std::int32_t* samples, std::size_t frames);

    bool heardSound() const { return firstLoud_ >= 0; }

    // Seconds from the first to the last sample above the threshold; 0 for none.
    double soundSeconds() const;
    // Seconds from the stream's start to the first sample above the threshold; -1 for none.
    double onsetSeconds() const;

    // RMS from the first to the last sample above the threshold, as a fraction of full scale.
    double soundRms() const;

    // Hz, from the rising zero crossings; 0 when fewer than three were seen.
    double frequency() const;

  private:
    const std::uint32_t rate_;
    const std::uint32_t channels_;
    std::int64_t index_ = 0;
    std::int64_t firstLoud_ = -1;
    std::int64_t lastLoud_ = -1;
    double squares_ = 0;        // since the first loud sample
    double squaresAtLoud_ = 0;  // up to the last loud sample
    double previous_ = 0;
    bool armed_ = false;  // went below -threshold since the last rising crossing
    std::int64_t crossings_ = 0;
    double firstCrossing_ = 0;
    double lastCrossing_ = 0;
};
