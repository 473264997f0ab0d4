// Writes PCM bytes in the library's layout to a sound file of a type libsndfile writes (WAV,
// FLAC, Ogg Vorbis, AIFF, AU) or a headerless raw file, or to standard output, a pipe or a
// device. A WAV's header is brought up to date as data is written; every type is finalised
// on close. A target that is not a regular file cannot be gone back over: a WAV there says
// its length up front (or that it is unknown), and FLAC and AIFF, which need to, are refused.
// FLAC and Ogg Vorbis are finished by what their encoder still holds: they stop taking audio
// while the disk (or the file size limit) still has room for that, so a full disk leaves
// them whole, as it leaves a WAV.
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
    // case); standard output and a name without an ending are a WAV. Throws
    // ToolError::failure for an ending of a type it does not write.
    static Type typeFor(const std::string& path, const std::string& typeOption);

    // The names -t takes: "wav, flac, ogg, aiff, au or raw".
    static const char* typeNames();

    // Why a type cannot hold samples of bits, or empty when it can (FLAC: up to 24).
    static std::string refusal(Type type, std::uint32_t bits);

    // libsndfile's PCM subtype for samples of bits in the library's layout (8-bit unsigned).
    static int subtypeFor(std::uint32_t bits);

    // Why type cannot be written to path ("-": standard output) as it stands, or empty: FLAC
    // and AIFF are finished by going back to their header, which a pipe or device does not
    // allow.
    static std::string targetRefusal(const std::string& path, Type type);

    // Whether path is standard output: "-", or another name of the file it goes to
    // (/dev/stdout). A command writing there says the rest on standard error.
    static bool isStandardOutput(const std::string& path);

    // Refuses (ToolError::failure) to replace an existing regular file unless overwrite is
    // set; pipes, devices and standard output by any name are written to as they are.
    static void checkOverwrite(const std::string& path, bool overwrite);

    // path "-" writes standard output. encoding, for raw output, names a layout other than
    // the library's as -f does ("S16_BE", "FLOAT_LE"), the bytes given staying in the
    // library's. bytesToCome, when known, is what a WAV on a pipe or device says it holds.
    // Throws ToolError::failure.
    SoundFileWriter(const std::string& path, Type type, const AudioFormat& format,
                    const std::string& encoding = "", std::uint64_t bytesToCome = kUnknownLength);
    ~SoundFileWriter();

    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Appends bytes of whole frames. Throws ToolError::failure when the file takes fewer.
    void write(const std::uint8_t* data, std::size_t bytes);

    // Finalises the header and closes; the destructor does it too. Throws on failure.
    void close();

    std::uint64_t bytesWritten() const { return written_; }
    const std::string& name() const { return name_; }
    // Whether the target is a pipe or device rather than a regular file.
    bool streaming() const { return !regular_; }
    // Whether the target is standard output ("-", /dev/stdout, or the file it goes to), where
    // nothing else may be printed.
    bool toStandardOutput() const { return toStdout_; }

    static constexpr std::uint64_t kUnknownLength = UINT64_MAX;

  private:
    // How many of bytes (whole frames) a type finished by its encoder may still take, the
    // room to finish it kept; *full is then the system's word for what ran out.
    std::size_t roomFor(std::size_t bytes, int* full) const;
    // Appends bytes as write() does, whatever room there is.
    void take(const std::uint8_t* data, std::size_t bytes);
    // Puts bytes to fd_; returns 0, or the system's error once *done of them went in.
    int put(const std::uint8_t* data, std::size_t bytes, std::size_t* done);
    [[noreturn]] void failWrite(int error);

    std::string name_;
    std::uint32_t bits_;
    std::uint32_t bytesPerSec_;
    std::uint32_t blockAlign_;
    bool sameBytes_;  // the file's layout is the library's: bytes go in as they are
    std::vector<std::int32_t> samples_;  // a piece on its way to an encoder
    SNDFILE* file_ = nullptr;            // null for a WAV on a pipe or device, written by put()
    int fd_ = -1;                        // the target, once opened
    bool ownsFd_ = false;                // not standard output
    bool regular_ = true;
    bool toStdout_ = false;
    bool encoded_ = false;  // FLAC or Ogg Vorbis: what the file takes is told by roomFor()
    bool flac_ = false;
    std::uint64_t written_ = 0;
};
