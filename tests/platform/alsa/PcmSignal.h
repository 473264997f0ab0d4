// Making and measuring PCM for the device tests: tones in any of the four sample layouts,
// decoding back to mono samples, and Goertzel's single-frequency power.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "endpoints/PcmFormat.h"

namespace devicetest {

// seconds of a sine at hz, amplitude 0..1 of full scale, on every channel.
std::vector<std::uint8_t> makeTone(const platform::PcmFormat& format, double hz, double seconds,
                                   double amplitude = 0.5);

// The mean of the channels of each whole frame, scaled to -1..1.
std::vector<double> decodeMono(const platform::PcmFormat& format, const std::uint8_t* data,
                               std::size_t bytes);

// Power of the hz component of samples, relative to the signal's energy (0..1).
double tonePower(const std::vector<double>& samples, std::size_t first, std::size_t count,
                 double rate, double hz);

// Index of the first sample whose magnitude exceeds threshold, or samples.size().
std::size_t firstLoud(const std::vector<double>& samples, double threshold = 0.05);

}  // namespace devicetest
