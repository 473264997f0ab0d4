// How the tool writes formats, levels and times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/AudioFormat.h"

namespace text {

// "44100 Hz 16-bit stereo"
std::string format(const AudioFormat& format);

// "-6.0 dBFS", or "-inf dBFS" for silence; value is a fraction of full scale.
std::string dbfs(double value);

// "1.250 s"
std::string seconds(double value);

// "0:01.2" for a status line.
std::string clock(double seconds);

// value with one decimal, e.g. "440.0".
std::string oneDecimal(double value);

}  // namespace text

namespace text {

// Per-channel peaks for the status line: "L -12.3 R -11.9 dBFS", "-12.3 dBFS" for mono.
std::string meter(const std::vector<double>& peaks);

}  // namespace text
