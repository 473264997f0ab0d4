/*
 * Tracks the first channel sample by sample, noting the loud stretch and its rising zero
 * crossings; state persists between add() calls, and the getters derive their figures from it.
 */
#include "analysis/ToneAnalyzer.h"

#include <cmath>

#include "files/PcmCodec.h"

void ToneAnalyzer::add(const std::int32_t* samples, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f, ++index_) {
        double v = PcmCodec::unit(samples[f * channels_]);
        bool loud = std::fabs(v) >= kThreshold;
        if (loud && firstLoud_ < 0) {
            firstLoud_ = index_;
        }
        if (firstLoud_ >= 0) {
            squares_ += v * v;
        }
        if (loud) {
            lastLoud_ = index_;
            // Snapshot of the sum at the last loud sample, so that the quiet tail after it does
            // not dilute soundRms().
            squaresAtLoud_ = squares_;
        }
        if (v <= -kThreshold) {
            armed_ = true;
        } else if (armed_ && v >= 0 && previous_ < 0) {
            // Straight line between the two samples: -0.02 at index 9 and 0.06 at index 10 cross
            // at 9 + 0.25 = 9.25.
            double at = static_cast<double>(index_ - 1) + previous_ / (previous_ - v);
            if (crossings_ == 0) {
                firstCrossing_ = at;
            }
            lastCrossing_ = at;
            ++crossings_;
            armed_ = false;
        }
        previous_ = v;
    }
}

double ToneAnalyzer::soundSeconds() const {
    return firstLoud_ < 0 ? 0.0 : static_cast<double>(lastLoud_ - firstLoud_ + 1) / rate_;
}

double ToneAnalyzer::soundRms() const {
    return firstLoud_ < 0
               ? 0.0
               : std::sqrt(squaresAtLoud_ / static_cast<double>(lastLoud_ - firstLoud_ + 1));
}

double ToneAnalyzer::onsetSeconds() const {
    return firstLoud_ < 0 ? -1.0 : static_cast<double>(firstLoud_) / rate_;
}

double ToneAnalyzer::frequency() const {
    if (crossings_ < 3 || lastCrossing_ <= firstCrossing_) {
        return 0;
    }
    // Three crossings span two periods, hence the minus one.
    return static_cast<double>(crossings_ - 1) * rate_ / (lastCrossing_ - firstCrossing_);
}
