/*
 * Turns an encoding name into a libsndfile raw format by an exact, case-sensitive table lookup,
 * and leaves names the table lacks to the sample depth alone.
 */
#include "files/RawEncoding.h"

#include <sndfile.h>

#include "files/SoundFileWriter.h"

namespace raw {

int sndfileFormat(const std::string& encoding, std::uint32_t bits) {
    struct Known {
        const char* name;
        int format;
    };
    static const Known kKnown[] = {
        {"S8", SF_FORMAT_PCM_S8},
        {"S16_BE", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"S24_3BE", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
        {"S32_BE", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG},
        {"FLOAT_LE", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},
        {"FLOAT_BE", SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
        {"FLOAT64_LE", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE},
        {"FLOAT64_BE", SF_FORMAT_DOUBLE | SF_ENDIAN_BIG},
    };
    for (const auto& known : kKnown) {
        if (encoding == known.name) {
            return SF_FORMAT_RAW | known.format;
        }
    }
    // A name missing from the table lands here as the empty one does: "S16_LE" at 16 bits gives
    // raw, PCM_16, little-endian.
    return SF_FORMAT_RAW | SoundFileWriter::subtypeFor(bits) | SF_ENDIAN_LITTLE;
}

}  // namespace raw
