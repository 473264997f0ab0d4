#include "files/SoundFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "cli/ToolError.h"
#include "files/PcmCodec.h"
#include "files/RawEncoding.h"
#include "terminal/FormatText.h"
#include "files/SoundFileErrors.h"

int SoundFileWriter::subtypeFor(std::uint32_t bits) {
    switch (bits) {
        case 8:
            return SF_FORMAT_PCM_U8;
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        default:
            return SF_FORMAT_PCM_32;
    }
}

namespace {

struct TypeName {
    const char* name;  // as -t takes it
    SoundFileWriter::Type type;
    int format;  // libsndfile's container and, where it is fixed, encoding
};

const TypeName kTypes[] = {
    {"wav", SoundFileWriter::Type::Wav, SF_FORMAT_WAV},
    {"flac", SoundFileWriter::Type::Flac, SF_FORMAT_FLAC},
    {"ogg", SoundFileWriter::Type::Ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"aiff", SoundFileWriter::Type::Aiff, SF_FORMAT_AIFF},
    {"au", SoundFileWriter::Type::Au, SF_FORMAT_AU},
    {"raw", SoundFileWriter::Type::Raw, SF_FORMAT_RAW | SF_ENDIAN_LITTLE},
};

struct Ending {
    const char* ending;
    SoundFileWriter::Type type;
};

const Ending kEndings[] = {
    {"wav", SoundFileWriter::Type::Wav},   {"flac", SoundFileWriter::Type::Flac},
    {"ogg", SoundFileWriter::Type::Ogg},   {"oga", SoundFileWriter::Type::Ogg},
    {"aiff", SoundFileWriter::Type::Aiff}, {"aif", SoundFileWriter::Type::Aiff},
    {"au", SoundFileWriter::Type::Au},     {"snd", SoundFileWriter::Type::Au},
    {"raw", SoundFileWriter::Type::Raw},   {"pcm", SoundFileWriter::Type::Raw},
};

const TypeName& named(SoundFileWriter::Type type) {
    for (const auto& known : kTypes) {
        if (known.type == type) {
            return known;
        }
    }
    return kTypes[0];
}

std::string lower(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

const char* SoundFileWriter::typeNames() {
    return "wav, flac, ogg, aiff, au or raw";
}

SoundFileWriter::Type SoundFileWriter::typeFor(const std::string& path,
                                               const std::string& typeOption) {
    for (const auto& known : kTypes) {
        if (typeOption == known.name) {
            return known.type;
        }
    }
    if (path == "-") {
        return Type::Raw;
    }
    const std::string base = path.substr(path.find_last_of('/') + 1);
    const auto dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return Type::Wav;  // as arecord: a WAV unless told otherwise
    }
    const std::string ending = lower(base.substr(dot + 1));
    for (const auto& known : kEndings) {
        if (ending == known.ending) {
            return known.type;
        }
    }
    throw ToolError::failure(path + ": qzvaudio does not write ." + ending +
                             " files; it writes .wav, .flac, .ogg, .aiff, .au and .raw (-t " +
                             "names the type whatever the name)");
}

std::string SoundFileWriter::refusal(Type type, std::uint32_t bits) {
    if (type == Type::Flac && bits > 24) {
        return "FLAC holds samples of at most 24 bits, not " + std::to_string(bits);
    }
    return {};
}

void SoundFileWriter::checkOverwrite(const std::string& path, bool overwrite) {
    struct stat st;
    if (path != "-" && !overwrite && ::stat(path.c_str(), &st) == 0) {
        throw ToolError::failure(path + ": exists (use -y to overwrite it)");
    }
}

SoundFileWriter::SoundFileWriter(const std::string& path, Type type, const AudioFormat& format,
                                 const std::string& encoding)
    : name_(path == "-" ? "standard output" : path),
      bits_(format.bitsPerSample),
      bytesPerSec_(std::max<std::uint32_t>(format.bytesPerSec(), 1)),
      sameBytes_((type == Type::Wav || type == Type::Raw) && encoding.empty()) {
    const std::string refused = refusal(type, format.bitsPerSample);
    if (!refused.empty()) {
        throw ToolError::failure(name_ + ": " + refused);
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = static_cast<int>(format.samplesPerSec);
    info.channels = static_cast<int>(format.channels);
    info.format =
        type == Type::Raw ? raw::sndfileFormat(encoding, format.bitsPerSample) : named(type).format;
    if ((info.format & SF_FORMAT_SUBMASK) == 0) {
        // 8-bit samples are unsigned in WAV and raw as in the library, signed elsewhere.
        const bool unsignedBytes = type == Type::Wav || type == Type::Raw;
        info.format |= format.bitsPerSample == 8 && !unsignedBytes
                           ? SF_FORMAT_PCM_S8
                           : subtypeFor(format.bitsPerSample);
    }
    file_ = path == "-" ? sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE)
                        : sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        throw ToolError::failure(name_ + ": " + soundFileError(nullptr, errno));
    }
    // Float layouts hold full scale as 1.0, as every float file does; libsndfile stores
    // integers unscaled unless told.
    sf_command(file_, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    if (type == Type::Wav) {
        // A recording cut short by a crash still has a header that covers its data.
        sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
}

SoundFileWriter::~SoundFileWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
}

void SoundFileWriter::write(const std::uint8_t* data, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    sf_count_t put = 0;
    if (sameBytes_) {
        put = sf_write_raw(file_, data, static_cast<sf_count_t>(bytes));  // the same layout
    } else {
        // Other types have their own layout or encoding: the samples go through libsndfile.
        const PcmCodec codec(bits_);
        const std::size_t count = bytes / codec.bytesPerSample();
        samples_.resize(count);
        codec.decode(data, count, samples_.data());
        put = sf_write_int(file_, samples_.data(), static_cast<sf_count_t>(count)) *
              static_cast<sf_count_t>(codec.bytesPerSample());
    }
    if (put != static_cast<sf_count_t>(bytes)) {
        // The system's word (No space left on device), and what the file kept, the part of
        // this piece that went in included.
        const int error = errno;
        written_ += static_cast<std::uint64_t>(std::max<sf_count_t>(put, 0));
        const std::string why =
            sf_error(file_) == SF_ERR_SYSTEM || sf_error(file_) == SF_ERR_NO_ERROR
                ? std::strerror(error != 0 ? error : EIO)
                : soundFileError(file_, error);
        throw ToolError::failure(name_ + ": " + why +
                                 (written_ == 0
                                      ? "; nothing of the audio was written"
                                      : "; the file holds only the " +
                                            text::seconds(double(written_) / bytesPerSec_) +
                                            " written before"));
    }
    written_ += bytes;
}

void SoundFileWriter::close() {
    if (file_ == nullptr) {
        return;
    }
    SNDFILE* file = file_;
    file_ = nullptr;
    if (sf_close(file) != 0) {
        throw ToolError::failure(name_ + ": cannot finish writing");
    }
}
