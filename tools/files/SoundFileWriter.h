// Writes PCM bytes in the library's layout to a sound file of a type libsndfile writes (WAV,
// FLAC, Ogg Vorbis, AIFF, AU) or a headerless raw file (or standard output). A WAV's header
// is brought up to date as data is written; every type is finalised on close.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/AudioFormat.h"

class SoundFileWriter {
  public:
    enum class Type { Wav, Raw, Flac, Ogg, Aiff, Au };

    // The type a path asks for: -t wins (its name, as typeNames() lists), then the name's
    // ending (.wav, .flac, .ogg or .oga, .aiff or .aif, .au or .snd, .raw or .pcm, in any
    // case); standard output is raw, and a name without an ending a WAV. Throws
    // ToolError::failure for an ending of a type it does not write.
    static Type typeFor(const std::string& path, const std::string& typeOption);

    // The names -t takes: "wav, flac, ogg, aiff, au or raw".
    static const char* typeNames();

    // Why a type cannot hold samples of bits, or empty when it can (FLAC: up to 24).
    static std::string refusal(Type type, std::uint32_t bits);

    // libsndfile's PCM subtype for samples of bits in the library's layout (8-bit unsigned).
    static int subtypeFor(std::uint32_t bits);

    // Refuses (ToolError::failure) to replace an existing file unless overwrite is set.
    static void checkOverwrite(const std::string& path, bool overwrite);

    // path "-" writes standard output. encoding, for raw output, names a layout other than
    // the library's as -f does ("S16_BE", "FLOAT_LE"), the bytes given staying in the
    // library's. Throws ToolError::failure.
    SoundFileWriter(const std::string& path, Type type, const AudioFormat& format,
                    const std::string& encoding = "");
    ~SoundFileWriter();

    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Appends bytes of whole frames. Throws ToolError::failure when the file takes fewer.
    void write(const std::uint8_t* data, std::size_t bytes);

    // Finalises the header and closes; the destructor does it too. Throws on failure.
    void close();

    std::uint64_t bytesWritten() const { return written_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::uint32_t bits_;
    std::uint32_t bytesPerSec_;
    bool sameBytes_;  // the file's layout is the library's: bytes go in as they are
    std::vector<std::int32_t> samples_;  // a piece on its way to an encoder
    SNDFILE* file_ = nullptr;
    std::uint64_t written_ = 0;
};
