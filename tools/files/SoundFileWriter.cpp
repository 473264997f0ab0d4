#include "files/SoundFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/ToolError.h"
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

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SoundFileWriter::Type SoundFileWriter::typeFor(const std::string& path,
                                               const std::string& typeOption) {
    if (typeOption == "raw" || path == "-") {
        return Type::Raw;
    }
    if (typeOption == "wav") {
        return Type::Wav;
    }
    return endsWith(path, ".raw") || endsWith(path, ".pcm") ? Type::Raw : Type::Wav;
}

void SoundFileWriter::checkOverwrite(const std::string& path, bool overwrite) {
    struct stat st;
    if (path != "-" && !overwrite && ::stat(path.c_str(), &st) == 0) {
        throw ToolError::failure(path + ": exists (use -y to overwrite it)");
    }
}

SoundFileWriter::SoundFileWriter(const std::string& path, Type type, const AudioFormat& format)
    : name_(path == "-" ? "standard output" : path) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = static_cast<int>(format.samplesPerSec);
    info.channels = static_cast<int>(format.channels);
    info.format = (type == Type::Wav ? SF_FORMAT_WAV : SF_FORMAT_RAW | SF_ENDIAN_LITTLE) |
                  subtypeFor(format.bitsPerSample);
    file_ = path == "-" ? sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE)
                        : sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        throw ToolError::failure(name_ + ": " + soundFileError(nullptr, errno));
    }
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
    sf_count_t put = sf_write_raw(file_, data, static_cast<sf_count_t>(bytes));
    if (put != static_cast<sf_count_t>(bytes)) {
        throw ToolError::failure(name_ + ": write error: " + soundFileError(file_, errno));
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
