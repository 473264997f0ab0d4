// Folds three to eight channels into stereo with the usual matrix: front left and right as
// they are, the centre into both sides at -3 dB (0.707), every other left or right channel
// into its side at -3 dB, the low-frequency channel left out; each side is then scaled by
// the sum of its weights, so the mix cannot clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class StereoDownmix {
  public:
    // map: each channel's place as libsndfile names it (SF_CHANNEL_MAP_...); when it is empty
    // or names a place the matrix has no weight for, WAV's order for the count is taken
    // (3: FL FR FC; 4: FL FR BL BR; 5: FL FR FC BL BR; 6: FL FR FC LFE BL BR;
    // 7: FL FR FC LFE BC SL SR; 8: FL FR FC LFE BL BR SL SR).
    StereoDownmix(std::uint32_t channels, const std::vector<int>& map);

    // frames frames of channels samples each in, frames stereo frames out.
    void apply(const std::int32_t* in, std::size_t frames, std::int32_t* out) const;

  private:
    std::uint32_t channels_;
    std::vector<double> left_;  // weight of each input channel in the left output
    std::vector<double> right_;
};
