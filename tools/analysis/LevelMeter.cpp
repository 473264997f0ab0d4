/*
 * Keeps peaks and squared sums per channel: add() feeds a running total and a window, peak() and
 * rms() read the total, and takeWindowPeaks() hands out the window and restarts it.
 */
#include "analysis/LevelMeter.h"

#include <algorithm>
#include <cmath>

#include "files/PcmCodec.h"

LevelMeter::LevelMeter(std::uint32_t channels) : total_(channels), window_(channels, 0.0) {}

void LevelMeter::add(const std::int32_t* samples, std::size_t frames) {
    std::size_t channels = total_.size();
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            double v = PcmCodec::unit(samples[f * channels + c]);
            double a = std::fabs(v);
            total_[c].peak = std::max(total_[c].peak, a);
            total_[c].squares += v * v;
            window_[c] = std::max(window_[c], a);
        }
    }
    frames_ += frames;
}

double LevelMeter::peak() const {
    double p = 0;
    for (const auto& s : total_) {
        p = std::max(p, s.peak);
    }
    return p;
}

double LevelMeter::rms() const {
    // Without frames or channels the division below would be 0/0.
    if (frames_ == 0 || total_.empty()) {
        return 0;
    }
    double squares = 0;
    for (const auto& s : total_) {
        squares += s.squares;
    }
    // A stereo stream with RMS 1.0 on one side and silence on the other gives sqrt(0.5), about
    // 0.71.
    return std::sqrt(squares / (static_cast<double>(frames_) * static_cast<double>(total_.size())));
}

std::vector<double> LevelMeter::takeWindowPeaks() {
    std::vector<double> out = window_;
    // Zeroed in place, since add() indexes one entry per channel.
    std::fill(window_.begin(), window_.end(), 0.0);
    return out;
}
