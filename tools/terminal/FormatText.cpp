/*
 * Turns formats, levels and times into short display strings, using snprintf where decimals must
 * be fixed.
 */
#include "terminal/FormatText.h"

#include <cmath>
#include <cstdio>

namespace text {

std::string format(const AudioFormat& format) {
    std::string layout = format.channels == 1   ? "mono"
                         : format.channels == 2 ? "stereo"
                                                : std::to_string(format.channels) + " channels";
    return std::to_string(format.samplesPerSec) + " Hz " + std::to_string(format.bitsPerSample) +
           "-bit " + layout;
}

std::string dbfs(double value) {
    // Written as a negation so that NaN also ends here, along with zero and negative values that
    // have no logarithm.
    if (!(value > 0)) {
        return "-inf dBFS";
    }
    char out[32];
    std::snprintf(out, sizeof out, "%.1f dBFS", 20 * std::log10(value));
    return out;
}

std::string seconds(double value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.3f s", value);
    return out;
}

std::string clock(double seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    // Cuts to tenths rather than rounding, so the clock never runs ahead: 83.27 s gives 832 tenths
    // and prints 1:23.2. Minutes are not wrapped into hours; 3600 s prints 60:00.0.
    auto tenths = static_cast<long long>(seconds * 10);
    char out[32];
    std::snprintf(out, sizeof out, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return out;
}

std::string oneDecimal(double value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", value);
    return out;
}

}  // namespace text

namespace text {

// One channel gets no label, two get L and R, and more are numbered from 1, as in "1: -12.3 2:
// -11.9 3: -inf dBFS". The unit is written once, at the end.
std::string meter(const std::vector<double>& peaks) {
    auto level = [](double v) {
        if (!(v > 0)) {
            return std::string("-inf");
        }
        char out[16];
        std::snprintf(out, sizeof out, "%.1f", 20 * std::log10(v));
        return std::string(out);
    };
    std::string out;
    for (std::size_t c = 0; c < peaks.size(); ++c) {
        if (peaks.size() == 2) {
            out += c == 0 ? "L " : " R ";
        } else if (peaks.size() > 2) {
            out += (c == 0 ? "" : " ") + std::to_string(c + 1) + ": ";
        }
        out += level(peaks[c]);
    }
    return out + " dBFS";
}

}  // namespace text
