// Writes PCM bytes in the library's layout to a WAV or a headerless raw file (or standard
// output). The WAV header is brought up to date as data is written, and finalised on close.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/AudioFormat.h"

class SoundFileWriter {
  public:
    enum class Type { Wav, Raw };

    // The type a path asks for: -t wins, then a .raw or .pcm ending, and standard output is
    // raw; anything else is a WAV.
    static Type typeFor(const std::string& path, const std::string& typeOption);

    // libsndfile's PCM subtype for samples of bits in the library's layout (8-bit unsigned).
    static int subtypeFor(std::uint32_t bits);

    // Refuses (ToolError::failure) to replace an existing file unless overwrite is set.
    static void checkOverwrite(const std::string& path, bool overwrite);

    // path "-" writes standard output. Throws ToolError::failure.
    SoundFileWriter(const std::string& path, Type type, const AudioFormat& format);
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
    SNDFILE* file_ = nullptr;
    std::uint64_t written_ = 0;
};
