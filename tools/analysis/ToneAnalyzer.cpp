/*
 * Consumes interleaved frames one at a time and keeps running totals, so a stream can arrive in
 * pieces of any size. add() tracks the loud stretch, its energy and the rising zero crossings,
 * grouped into segments that a long silence closes. The query methods combine the closed segments
 * with the one still open and change nothing, so they can be called between calls to add().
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
        if (loud && lastLoud_ >= 0 && index_ - lastLoud_ > gapFrames()) {
            // A silence between sounds (a device away): no part of the tone's time.
            silentFrames_ += index_ - lastLoud_ - 1;
            // n crossings bound n - 1 intervals, so a lone crossing adds nothing. Closing the
            // segment here keeps the silence out of span_.
            if (segmentCrossings_ >= 2) {
                intervals_ += segmentCrossings_ - 1;
                span_ += lastCrossing_ - segmentFirst_;
            }
            segmentCrossings_ = 0;
        }
        if (firstLoud_ >= 0) {
            squares_ += v * v;
        }
        if (loud) {
            lastLoud_ = index_;
            // The snapshot leaves out quiet samples after the last loud one, matching the length
            // soundRms() divides by.
            squaresAtLoud_ = squares_;
        }
        if (v <= -kThreshold) {
            armed_ = true;
        } else if (armed_ && v >= 0 && previous_ < 0) {
            // Linear interpolation: from -0.25 at frame 9 to 0.75 at frame 10, the crossing is at
            // 9.25.
            double at = static_cast<double>(index_ - 1) + previous_ / (previous_ - v);
            if (segmentCrossings_ == 0) {
                segmentFirst_ = at;
            }
            lastCrossing_ = at;
            ++segmentCrossings_;
            armed_ = false;
        }
        previous_ = v;
    }
}

std::int64_t ToneAnalyzer::gapFrames() const {
    return static_cast<std::int64_t>(rate_ * kGapSeconds);
}

double ToneAnalyzer::soundSeconds() const {
    return firstLoud_ < 0 ? 0.0
                          : static_cast<double>(lastLoud_ - firstLoud_ + 1 - silentFrames_) / rate_;
}

double ToneAnalyzer::soundRms() const {
    return firstLoud_ < 0 ? 0.0
                          : std::sqrt(squaresAtLoud_ / static_cast<double>(lastLoud_ - firstLoud_ +
                                                                           1 - silentFrames_));
}

double ToneAnalyzer::onsetSeconds() const {
    return firstLoud_ < 0 ? -1.0 : static_cast<double>(firstLoud_) / rate_;
}

double ToneAnalyzer::frequency() const {
    std::int64_t intervals = intervals_;
    double span = span_;
    if (segmentCrossings_ >= 2) {
        intervals += segmentCrossings_ - 1;
        span += lastCrossing_ - segmentFirst_;
    }
    if (intervals < 2 || span <= 0) {
        return 0;
    }
    return static_cast<double>(intervals) * rate_ / span;
}
