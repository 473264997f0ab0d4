/*
 * Maps libsndfile's error code to a phrase for the caller to put in its message, and falls back on
 * the library's own text for codes not listed.
 */
#include "files/SoundFileErrors.h"

#include <cstring>

std::string soundFileError(SNDFILE* file, int systemError) {
    switch (sf_error(file)) {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "not a sound file of a known type (-t raw plays headerless PCM)";
        case SF_ERR_SYSTEM:
            return systemError != 0 ? std::strerror(systemError) : "input/output error";
        case SF_ERR_UNSUPPORTED_ENCODING:
            return "an encoding qzvaudio does not read";
        case SF_ERR_MALFORMED_FILE:
            return "a damaged file";
        default: {
            // libsndfile's finer codes are not public; its phrase is the only detail there is.
            std::string detail = sf_strerror(file);
            // The phrase goes inside brackets, so its closing full stops come off first; the empty
            // check keeps back() off an empty string.
            while (!detail.empty() && detail.back() == '.') {
                detail.pop_back();
            }
            return "a damaged or unsupported file (" + detail + ")";
        }
    }
}
