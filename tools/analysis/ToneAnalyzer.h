// Measures a tone in one channel of a stream: where the sound starts and ends (above
// -40 dBFS) and its frequency from the rising zero crossings between, interpolated to a
// fraction of a sample, with hysteresis so that noise below the threshold counts for nothing.
// A silence of more than kGapSeconds within the sound (a device that went away and came back)
// counts for neither its length nor its frequency.
#pragma once

#include <cstddef>
#include <cstdint>

class ToneAnalyzer {
  public:
    static constexpr double kThreshold = 0.01;  // -40 dBFS
    static constexpr double kGapSeconds = 0.05;

    ToneAnalyzer(std::uint32_t rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}

    // Adds frames of interleaved samples (PcmCodec's scale); looks at the first channel.
    void add(const std::int32_t* samples, std::size_t frames);

    bool heardSound() const { return firstLoud_ >= 0; }

    // Seconds from the first to the last sample above the threshold, less the silences
    // within; 0 for none.
    double soundSeconds() const;
    // Seconds from the stream's start to the first sample above the threshold; -1 for none.
    double onsetSeconds() const;

    // RMS over those seconds, as a fraction of full scale.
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
    std::int64_t gapFrames() const;
    std::int64_t silentFrames_ = 0;  // in the silences within the sound
    // Rising crossings: those of the sound since the last silence, and the intervals and
    // their span (in frames) of the sounds before it.
    std::int64_t segmentCrossings_ = 0;
    double segmentFirst_ = 0;
    double lastCrossing_ = 0;
    std::int64_t intervals_ = 0;
    double span_ = 0;
};
