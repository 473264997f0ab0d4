/*
 * Reports a loud sample of the first channel as an onset once enough quiet frames precede it; the
 * count carries over between calls, so a click may span blocks.
 */
#include "analysis/OnsetDetector.h"

#include <cmath>

#include "files/PcmCodec.h"

std::vector<std::uint64_t> OnsetDetector::add(const std::int32_t* samples, std::size_t frames) {
    std::vector<std::uint64_t> onsets;
    for (std::size_t f = 0; f < frames; ++f, ++index_) {
        if (std::fabs(PcmCodec::unit(samples[f * channels_])) >= kThreshold) {
            if (sinceLoud_ >= quietFrames_) {
                onsets.push_back(index_);
            }
            sinceLoud_ = 0;
        } else {
            ++sinceLoud_;
        }
    }
    return onsets;
}
