// Headerless PCM as aplay's -f names it, for libsndfile: the library's own layouts (U8,
// S16_LE, S24_3LE, S32_LE) and the others a raw stream may come in (S8, big-endian, float).
#pragma once

#include <cstdint>
#include <string>

namespace raw {

// libsndfile's format for raw data of encoding ("S16_BE", "FLOAT_LE"; "" for the library's
// layout at bits): SF_FORMAT_RAW, a subtype and a byte order.
int sndfileFormat(const std::string& encoding, std::uint32_t bits);

}  // namespace raw
