/*
 * Turns numbers into the short strings the tool prints and keeps no state: each function works
 * from its arguments and returns a fresh string. Levels come in as fractions of full scale and
 * leave as 20 * log10 of them, with "-inf" for what has no logarithm. setup() works out the buffer
 * geometry by arithmetic on the format; it asks no device.
 */
#include "terminal/FormatText.h"

#include <algorithm>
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
    // Written as a negation so that NaN lands here along with zero and negatives. Half of full
    // scale, 0.5, goes on to give -6.0.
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
    // Cutting to whole tenths before splitting keeps the seconds below 60: 59.96 becomes 599 and
    // "0:59.9", not "0:60.0". Minutes run on past an hour.
    auto tenths = static_cast<long long>(seconds * 10);
    char out[32];
    std::snprintf(out, sizeof out, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return out;
}

std::string setup(bool capture, const AudioFormat& format, const std::string& device) {
    const std::uint32_t frame = std::max<std::uint32_t>(format.blockAlign(), 1);
    std::uint32_t period = 4096;
    std::uint32_t periods = 8;
    if (capture) {
        period = std::min<std::uint32_t>(format.bytesPerSec() / 8, 1600);
        // Down to whole frames, but at least one: 24-bit stereo has 6-byte frames, so 1600 becomes
        // 1596.
        period = std::max(period - period % frame, frame);
        periods = 16;
    }
    const char* layout = format.bitsPerSample == 8    ? "U8"
                         : format.bitsPerSample == 24 ? "S24_3LE"
                         : format.bitsPerSample == 32 ? "S32_LE"
                                                      : "S16_LE";
    // Milliseconds per byte: at 176400 bytes a second, 4096 bytes last 23.2 ms.
    const double ms = 1000.0 / std::max<std::uint32_t>(format.bytesPerSec(), 1);
    auto frames = [&](std::uint32_t bytes) {
        char out[32];
        // A playback block need not hold whole frames: 4096 bytes are 1024 frames of 4 bytes, but
        // 682.7 of 6.
        std::snprintf(out, sizeof out, bytes % frame == 0 ? "%.0f" : "%.1f", double(bytes) / frame);
        return std::string(out);
    };
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s %s. Its setup is:\n"
                  "  stream       : %s\n"
                  "  format       : %s\n"
                  "  channels     : %u\n"
                  "  rate         : %u\n"
                  "  period_size  : %s (%u bytes, %.1f ms)\n"
                  "  buffer_size  : %s (%u periods, %.1f ms)\n",
                  capture ? "Capturing from" : "Playing on", device.c_str(),
                  capture ? "CAPTURE" : "PLAYBACK", layout, format.channels, format.samplesPerSec,
                  frames(period).c_str(), period, period * ms, frames(period * periods).c_str(),
                  periods, period * periods * ms);
    return text;
}

std::string oneDecimal(double value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", value);
    return out;
}

}  // namespace text

namespace text {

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
        // Two peaks get L and R, more are numbered from 1, and a single one stands without a
        // label.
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
