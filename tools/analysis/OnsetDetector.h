// Finds where clicks begin in one channel of a captured stream: the first sample at or above
// -20 dBFS after at least a tenth of a second below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OnsetDetector {
  public:
    static constexpr double kThreshold = 0.1;  // -20 dBFS

    OnsetDetector(std::uint32_t rate, std::uint32_t channels)
        : quietFrames_(rate / 10), channels_(channels), sinceLoud_(quietFrames_) {}

    // Adds frames of interleaved samples; returns the frame indexes (from the stream's
    // start) of the onsets among them.
    std::vector<std::uint64_t> add(const std::int32_t* samples, std::size_t frames);

  private:
    const std::uint64_t quietFrames_;
    const std::uint32_t channels_;
    std::uint64_t index_ = 0;
    std::uint64_t sinceLoud_;
};
