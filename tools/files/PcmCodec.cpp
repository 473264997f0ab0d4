/*
 * Converts between packed little-endian PCM and int32 samples that hold each value in their top
 * bits. Decoding and encoding share that alignment, so one depth can be read and another written
 * without any scaling step. fromUnit enters the same range from a floating-point fraction.
 */
#include "files/PcmCodec.h"

#include <cmath>

void PcmCodec::decode(const std::uint8_t* in, std::size_t samples, std::int32_t* out) const {
    for (std::size_t i = 0; i < samples; ++i, in += bytes_) {
        std::uint32_t v = 0;
        switch (bytes_) {
            case 1:
                // Flipping the top bit recentres unsigned 8-bit: silence 0x80 becomes 0, and 0x00
                // becomes the most negative sample.
                v = static_cast<std::uint32_t>(in[0] ^ 0x80u) << 24;
                break;
            case 2:
                v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 24);
                break;
            case 3:
                v = (std::uint32_t{in[0]} << 8) | (std::uint32_t{in[1]} << 16) |
                    (std::uint32_t{in[2]} << 24);
                break;
            default:
                v = std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) |
                    (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 24);
                break;
        }
        out[i] = static_cast<std::int32_t>(v);
    }
}

// Narrower depths keep only the top bytes, with neither rounding nor dither: at 16 bits 0x0001FFFF
// is stored as 1. Samples decoded from the same depth lose nothing, since their low bits are zero.
void PcmCodec::encode(const std::int32_t* in, std::size_t samples, std::uint8_t* out) const {
    for (std::size_t i = 0; i < samples; ++i, out += bytes_) {
        auto v = static_cast<std::uint32_t>(in[i]);
        switch (bytes_) {
            case 1:
                out[0] = static_cast<std::uint8_t>((v >> 24) ^ 0x80u);
                break;
            case 2:
                out[0] = static_cast<std::uint8_t>(v >> 16);
                out[1] = static_cast<std::uint8_t>(v >> 24);
                break;
            case 3:
                out[0] = static_cast<std::uint8_t>(v >> 8);
                out[1] = static_cast<std::uint8_t>(v >> 16);
                out[2] = static_cast<std::uint8_t>(v >> 24);
                break;
            default:
                out[0] = static_cast<std::uint8_t>(v);
                out[1] = static_cast<std::uint8_t>(v >> 8);
                out[2] = static_cast<std::uint8_t>(v >> 16);
                out[3] = static_cast<std::uint8_t>(v >> 24);
                break;
        }
    }
}

std::int32_t PcmCodec::fromUnit(double value) {
    double scaled = std::nearbyint(value * 2147483648.0);
    // Clipping happens while still a double, because casting an out-of-range value is undefined:
    // 1.0 scales to 2147483648, one above the largest int32.
    if (scaled >= 2147483647.0) {
        return 2147483647;
    }
    if (scaled <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<std::int32_t>(scaled);
}
