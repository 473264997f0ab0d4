/*
 * Converts between values in -1..1 and packed little-endian samples, and measures the result.
 * makeTone computes one sine value per frame and repeats it on every channel; decodeMono reverses
 * the packing and averages the channels, which gives the form that firstLoud and tonePower work
 * on. A width other than 8, 16, 24 or 32 bits raises no error: it packs nothing and reads as 0.
 */
#include "PcmSignal.h"

#include <cmath>

namespace devicetest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// 8-bit samples are unsigned around 128, so -1, 0 and 1 become 1, 128 and 255; the wider ones are
// signed. At 16 bits, 0.5 gives 16383.5, which rounds away from zero to 16384 and is stored as 00
// 40.
void putSample(std::uint8_t* out, std::uint32_t bits, double v) {
    switch (bits) {
        case 8:
            out[0] = static_cast<std::uint8_t>(std::lround(v * 127.0) + 128);
            break;
        case 16: {
            auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
            out[0] = static_cast<std::uint8_t>(s & 0xFF);
            out[1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
            break;
        }
        case 24: {
            auto s = static_cast<std::int32_t>(std::lround(v * 8388607.0));
            for (int i = 0; i < 3; ++i) {
                out[i] = static_cast<std::uint8_t>((s >> (8 * i)) & 0xFF);
            }
            break;
        }
        case 32: {
            auto s = static_cast<std::int32_t>(std::llround(v * 2147483647.0));
            for (int i = 0; i < 4; ++i) {
                out[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(s) >> (8 * i)));
            }
            break;
        }
        default:
            break;
    }
}

// Divides by the full negative range, one more than putSample multiplies by, so the lowest code
// reads as exactly -1 and the highest falls just short of 1.
double getSample(const std::uint8_t* in, std::uint32_t bits) {
    switch (bits) {
        case 8:
            return (static_cast<int>(in[0]) - 128) / 128.0;
        case 16:
            return static_cast<std::int16_t>(in[0] | (in[1] << 8)) / 32768.0;
        case 24: {
            std::uint32_t u = in[0] | (in[1] << 8) | (static_cast<std::uint32_t>(in[2]) << 16);
            // Moves the 24-bit sign to bit 31 and shifts back to extend it: FFFFFF becomes
            // FFFFFF00, then -1.
            std::int32_t s = static_cast<std::int32_t>(u << 8) >> 8;
            return s / 8388608.0;
        }
        case 32: {
            std::uint32_t u =
                in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
            return static_cast<std::int32_t>(u) / 2147483648.0;
        }
        default:
            return 0.0;
    }
}

}  // namespace

std::vector<std::uint8_t> makeTone(const platform::PcmFormat& format, double hz, double seconds,
                                   double amplitude) {
    const std::size_t frames = static_cast<std::size_t>(seconds * format.samplesPerSec);
    const std::uint32_t sampleBytes = format.bitsPerSample / 8;
    std::vector<std::uint8_t> out(frames * format.blockAlign());
    for (std::size_t f = 0; f < frames; ++f) {
        double v =
            amplitude * std::sin(2 * kPi * hz * static_cast<double>(f) / format.samplesPerSec);
        for (std::uint32_t c = 0; c < format.channels; ++c) {
            putSample(&out[f * format.blockAlign() + c * sampleBytes], format.bitsPerSample, v);
        }
    }
    return out;
}

std::vector<double> decodeMono(const platform::PcmFormat& format, const std::uint8_t* data,
                               std::size_t bytes) {
    const std::uint32_t frameBytes = format.blockAlign();
    const std::uint32_t sampleBytes = format.bitsPerSample / 8;
    // A trailing partial frame is dropped: 10 bytes of 4-byte frames give 2 samples.
    std::vector<double> out(frameBytes == 0 ? 0 : bytes / frameBytes);
    for (std::size_t f = 0; f < out.size(); ++f) {
        double sum = 0;
        for (std::uint32_t c = 0; c < format.channels; ++c) {
            sum += getSample(data + f * frameBytes + c * sampleBytes, format.bitsPerSample);
        }
        out[f] = sum / format.channels;
    }
    return out;
}

double tonePower(const std::vector<double>& samples, std::size_t first, std::size_t count,
                 double rate, double hz) {
    if (first >= samples.size() || count == 0) {
        return 0.0;
    }
    // Compared by subtraction because first + count could overflow.
    if (count > samples.size() - first) {
        count = samples.size() - first;
    }
    // The recurrence keeps only two past states, so one frequency is measured without a full
    // transform.
    const double coeff = 2 * std::cos(2 * kPi * hz / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += samples[i] * samples[i];
    }
    if (energy <= 0) {
        return 0.0;
    }
    // For a pure sine the division below gives (N A / 2)^2 over (N A^2 / 2)(N / 2), which is 1.
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A pure sine at hz gives |X|^2 = (N A / 2)^2 against an energy of N A^2 / 2.
    return power / (energy * static_cast<double>(count) / 2);
}

std::size_t firstLoud(const std::vector<double>& samples, double threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            return i;
        }
    }
    return samples.size();
}

}  // namespace devicetest
