#include "files/SoundFileWriter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
        // Takes 32 and every depth not listed above.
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

// Only ogg has its subtype fixed here; rows without one leave those bits zero. The first row is
// also the fallback of named().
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
        // tolower is undefined for negative values other than EOF, which a plain char can hold for
        // a non-ASCII byte.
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
        return Type::Wav;  // as arecord: raw only when told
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

namespace {

// Whether path ("-": standard output) is, or would be, a regular file: a name not there yet
// becomes one.
bool regularTarget(const std::string& path) {
    struct stat st;
    const int found = path == "-" ? ::fstat(STDOUT_FILENO, &st) : ::stat(path.c_str(), &st);
    return found != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

void littleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::string SoundFileWriter::targetRefusal(const std::string& path, Type type) {
    if ((type != Type::Flac && type != Type::Aiff) || regularTarget(path)) {
        return {};
    }
    return std::string(type == Type::Flac ? "FLAC" : "AIFF") +
           " is finished in its header, which a pipe or device cannot go back to; write a "
           "file, or use -t wav, au, ogg or raw";
}

bool SoundFileWriter::isStandardOutput(const std::string& path) {
    struct stat st;
    struct stat out;
    return path == "-" || (::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &st) == 0 &&
                           st.st_dev == out.st_dev && st.st_ino == out.st_ino);
}

void SoundFileWriter::checkOverwrite(const std::string& path, bool overwrite) {
    struct stat st;
    // Standard output by another name (/dev/stdout) is the file the shell was told to write.
    if (!overwrite && !isStandardOutput(path) && ::stat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        throw ToolError::failure(path + ": exists (use -y to overwrite it)");
    }
}

SoundFileWriter::SoundFileWriter(const std::string& path, Type type, const AudioFormat& format,
                                 const std::string& encoding, std::uint64_t bytesToCome)
    : name_(path == "-" ? "standard output" : path),
      bits_(format.bitsPerSample),
      bytesPerSec_(std::max<std::uint32_t>(format.bytesPerSec(), 1)),
      blockAlign_(std::max<std::uint32_t>(format.blockAlign(), 1)),
      sameBytes_((type == Type::Wav || type == Type::Raw) && encoding.empty()),
      encoded_(type == Type::Flac || type == Type::Ogg),
      flac_(type == Type::Flac) {
    std::string refused = refusal(type, format.bitsPerSample);
    if (refused.empty()) {
        refused = targetRefusal(path, type);
    }
    if (!refused.empty()) {
        throw ToolError::failure(name_ + ": " + refused);
    }
    fd_ = STDOUT_FILENO;
    if (path != "-") {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            throw ToolError::failure(name_ + ": " + std::strerror(errno));
        }
        ownsFd_ = true;
    }
    struct stat st;
    struct stat out;
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    toStdout_ =
        fd_ == STDOUT_FILENO || (::fstat(fd_, &st) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
                                 st.st_dev == out.st_dev && st.st_ino == out.st_ino);
    if (!regular_ && type == Type::Wav) {
        // libsndfile writes no WAV it cannot go back over: the header goes first, its
        // lengths those of what is to come, or the largest (arecord's "length unknown").
        std::uint64_t data = std::min<std::uint64_t>(bytesToCome, 0x7fffffffu - 36);
        data -= data % blockAlign_;
        std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                                   'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
        littleEndian(header + 4, static_cast<std::uint32_t>(36 + data), 4);
        littleEndian(header + 22, format.channels, 2);
        littleEndian(header + 24, format.samplesPerSec, 4);
        littleEndian(header + 28, format.bytesPerSec(), 4);
        littleEndian(header + 32, format.blockAlign(), 2);
        littleEndian(header + 34, format.bitsPerSample, 2);
        std::memcpy(header + 36, "data", 4);
        littleEndian(header + 40, static_cast<std::uint32_t>(data), 4);
        std::size_t done = 0;
        const int error = put(header, sizeof header, &done);
        if (error != 0) {
            if (ownsFd_) {
                ::close(fd_);
            }
            fd_ = -1;
            throw ToolError::failure(name_ + ": " + std::strerror(error));
        }
        return;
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
    // The descriptor stays ours: closed once, by close(), whatever libsndfile did.
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        const int error = errno;
        const std::string why = soundFileError(nullptr, error);
        if (ownsFd_) {
            ::close(fd_);
        }
        fd_ = -1;
        throw ToolError::failure(name_ + ": " + why);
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
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

int SoundFileWriter::put(const std::uint8_t* data, std::size_t bytes, std::size_t* done) {
    for (*done = 0; *done < bytes;) {
        const ssize_t n = ::write(fd_, data + *done, bytes - *done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        *done += static_cast<std::size_t>(n);
    }
    return 0;
}

void SoundFileWriter::failWrite(int error) {
    // The system's word (No space left on device), and what the file kept.
    const std::string why =
        file_ == nullptr || sf_error(file_) == SF_ERR_SYSTEM || sf_error(file_) == SF_ERR_NO_ERROR
            ? std::strerror(error != 0 ? error : EIO)
            : soundFileError(file_, error);
    throw ToolError::failure(name_ + ": " + why +
                             (written_ == 0 ? "; nothing of the audio was written"
                                            : "; the file holds only the " +
                                                  text::seconds(double(written_) / bytesPerSec_) +
                                                  " written before"));
}

std::size_t SoundFileWriter::roomFor(std::size_t bytes, int* full) const {
    // The room left: on the file system, and under the file size limit.
    std::uint64_t room = UINT64_MAX;
    struct statvfs vfs;
    if (::fstatvfs(fd_, &vfs) == 0 && vfs.f_frsize > 0) {
        // The blocks kept for the superuser are the superuser's to fill, as a WAV would.
        room = std::uint64_t(::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * vfs.f_frsize;
        *full = ENOSPC;
    }
    struct rlimit limit;
    struct stat st;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        ::fstat(fd_, &st) == 0) {
        const std::uint64_t size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        const std::uint64_t left = limit.rlim_cur - std::min<std::uint64_t>(limit.rlim_cur, size);
        if (left < room) {
            room = left;
            *full = EFBIG;
        }
    }
    // At worst FLAC writes what it takes unpacked (noise does not compress), and Vorbis four
    // bits a sample (noise takes one); on closing, what they hold: up to a block of 4096
    // frames and libsndfile's 8192 samples before it, with the headers of frames or pages.
    const double perFrame =
        flac_ ? blockAlign_ * 1.125 + 1 : std::max(1.0, blockAlign_ * 4.0 / std::max(bits_, 8u));
    const double finish = (4096 + 8192) * perFrame + 16384;
    const double frames = double(bytes / blockAlign_);
    if (room == UINT64_MAX || double(room) >= finish + frames * perFrame) {
        return bytes;
    }
    const double fit = double(room) > finish ? (double(room) - finish) / perFrame : 0;
    return static_cast<std::size_t>(std::min(fit, frames)) * blockAlign_;
}

void SoundFileWriter::write(const std::uint8_t* data, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    if (!encoded_ || file_ == nullptr) {
        take(data, bytes);
        return;
    }
    // Stop while the file can still be finished, a block at a time: what was taken stays
    // whole.
    const std::size_t block = std::size_t{4096} * blockAlign_;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(block, bytes - done);
        int full = 0;
        const std::size_t fits = roomFor(n, &full);
        take(data + done, fits);
        if (fits < n) {
            failWrite(full);
        }
        done += n;
    }
}

void SoundFileWriter::take(const std::uint8_t* data, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    if (file_ == nullptr) {
        // A WAV on a pipe or device, its header out already. What went in of a piece cut
        // short counts, in whole frames, as a WAV's length counts them.
        std::size_t done = 0;
        const int error = put(data, bytes, &done);
        written_ += error == 0 ? bytes : done - done % blockAlign_;
        if (error != 0) {
            failWrite(error);
        }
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
        // The part of this piece that went in is in the file too.
        const int error = errno;
        written_ += static_cast<std::uint64_t>(std::max<sf_count_t>(put, 0));
        failWrite(error);
    }
    written_ += bytes;
}

void SoundFileWriter::close() {
    if (fd_ < 0) {
        return;
    }
    SNDFILE* file = file_;
    file_ = nullptr;
    const bool finished = file == nullptr || sf_close(file) == 0;
    const bool closed = !ownsFd_ || ::close(fd_) == 0;
    fd_ = -1;
    if (!finished || !closed) {
        throw ToolError::failure(name_ + ": cannot finish writing");
    }
}
