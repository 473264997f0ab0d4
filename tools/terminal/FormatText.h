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

// What -v prints before a command plays or records, as aplay's "Its setup is:": the device,
// the format it was opened with, and the library's buffer geometry in frames. Playing, the
// period is one of the eight 4096-byte blocks of its ring; capturing, the chunk it hands on
// (an eighth of a second, at most 1600 bytes), sixteen of which make its capture buffer.
std::string setup(bool capture, const AudioFormat& format, const std::string& device);

}  // namespace text

namespace text {

// Per-channel peaks for the status line: "L -12.3 R -11.9 dBFS", "-12.3 dBFS" for mono.
std::string meter(const std::vector<double>& peaks);

}  // namespace text
