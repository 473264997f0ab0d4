#include "files/SoundFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/ToolError.h"
#include "files/PcmCodec.h"
#include "files/PipeRelay.h"
#include "files/RawEncoding.h"
#include "files/SoundFileErrors.h"
#include "files/SoundFileWriter.h"

namespace {

std::uint32_t depthOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return 32;
        default:
            return 16;
    }
}

// Audio sizes from here up mark a stream written before its length was known: what writers
// put in a header on a pipe. sox writes 0x7FFFF000 bytes in a WAV (and its frame count rounds
// that down) and 0x7F000000 in an AIFF, arecord 0x80000000, others 0xFFFFFFFF. A file's
// header that says so is no truncation, and the stream plays to its end.
constexpr double kUnknownLength = double(0x7F000000u - 64);  // 64: the widest frame

// Whether a header's audio size is such a mark; beyond 32 bits it is a count gone wrong.
bool marksAStream(double bytes) {
    return bytes >= kUnknownLength && bytes <= double(0xFFFFFFFFu);
}

// libsndfile opens a file whose audio data runs past its end and reads what is there; only
// its log says so: "data : N (should be M)" (WAV, RF64), "SSND : ..." (AIFF), "Data Size :
// ..." (AU), "riff : ..." (W64), or a frame count (AIFF, AVR) above the frames there are.
// Empty when the file is whole as far as the log tells, or its header marks a stream.
std::string shortfallInLog(SNDFILE* file, sf_count_t frames, std::uint32_t frameBytes) {
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    for (const char* label : {"\ndata : ", "\n SSND : ", "\n  Data Size   : ", "\nriff : "}) {
        const char* line = std::strstr(log.data(), label);
        unsigned long long declared = 0;
        unsigned long long present = 0;
        if (line == nullptr ||
            std::sscanf(line + std::strlen(label), "%llu (should be %llu)", &declared, &present) !=
                2 ||
            double(declared) >= kUnknownLength || present >= declared) {
            continue;
        }
        return "the header says " + std::to_string(declared) + " bytes of audio, the file holds " +
               std::to_string(present);
    }
    // AIFF's and AVR's headers count frames; libsndfile reads what the file holds.
    const char* count = std::strstr(log.data(), "\n  Frames      : ");
    unsigned long long declared = 0;
    if (count != nullptr && std::sscanf(count, "\n  Frames      : %llu", &declared) == 1 &&
        frames >= 0 && static_cast<unsigned long long>(frames) < declared &&
        !marksAStream(double(declared) * frameBytes)) {
        return "the header says " + std::to_string(declared) + " frames, the file holds " +
               std::to_string(frames);
    }
    return {};
}

// Up to 12 bytes from the start of a stream: enough for every type's mark.
std::string readFirst(int fd) {
    char bytes[12];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        ssize_t got = ::read(fd, bytes + have, sizeof bytes - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    return std::string(bytes, have);
}

// Whether a stream starting with first is of a type libsndfile reads only from a file it
// can seek in (FLAC, CAF, VOC, XI, WVE): everything else it reads from a pipe as it comes.
bool seeksWhileReading(const std::string& first) {
    for (const char* mark : {"fLaC", "caff", "Creative", "Extended", "ALawSoun"}) {
        if (first.compare(0, std::strlen(mark), mark) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path, const std::optional<AudioFormat>& raw,
                                 const std::string& encoding)
    : name_(path == "-" ? "standard input" : path) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    if (raw) {
        info.samplerate = static_cast<int>(raw->samplesPerSec);
        info.channels = static_cast<int>(raw->channels);
        info.format = raw::sndfileFormat(encoding, raw->bitsPerSample);
    }
    // The tool opens the file itself, so a missing or unreadable one is told in the system's
    // words, and a directory is not taken for a file of an unknown type.
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            fail(std::strerror(errno));
        }
        fd = fd_;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        fail(std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        fail(std::strerror(EISDIR));
    }
    // A pipe, a socket or a character device (/dev/zero, a terminal) is read as it comes.
    const bool fifo = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    streamed_ = fifo || S_ISCHR(st.st_mode);
    if (streamed_ && raw) {
        if (fifo) {
            file_ = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
        } else {
            relay_ = std::make_unique<PipeRelay>(fd, std::string(), name_);
            file_ = sf_open_fd(relay_->fd(), SFM_READ, &info, SF_FALSE);
        }
    } else if (streamed_) {
        // The first bytes tell the type: most are read as they come, the few that seek
        // while they read are held whole.
        std::string first = readFirst(fd);
        if (seeksWhileReading(first)) {
            pipe_ = std::make_unique<PipeBuffer>(fd, first, name_);
            file_ = pipe_->open(&info);
        } else {
            relay_ = std::make_unique<PipeRelay>(fd, std::move(first), name_);
            file_ = sf_open_fd(relay_->fd(), SFM_READ, &info, SF_FALSE);
        }
    } else {
        readFd_ = fd;
        startAt_ = ::lseek(fd, 0, SEEK_CUR);
        rawInfo_ = info;
        file_ = openAtStart(&info);
    }
    if (file_ == nullptr) {
        fail(soundFileError(nullptr, errno));
    }
    shortfall_ = shortfallInLog(
        file_, info.frames,
        static_cast<std::uint32_t>(std::max(info.channels, 1)) *
            (raw ? raw->bitsPerSample / 8 : std::max<std::uint32_t>(depthOf(info.format) / 8, 1)));
    if (!streamed_ && !raw && info.frames == SF_COUNT_MAX) {
        // In a file it can seek in, libsndfile finds the length at the end (Ogg): none there.
        shortfall_ = "its end is missing";
    }
    headerShortfall_ = shortfall_.empty() ? std::string() : "truncated: " + shortfall_;
    // Every buffer the tool sizes follows from these, so nothing past them goes further.
    if (info.channels <= 0 || info.samplerate <= 0 || std::uint32_t(info.channels) > kMaxChannels ||
        std::uint32_t(info.samplerate) > kMaxRate) {
        fail("the header says " + std::to_string(info.samplerate) + " Hz, " +
             std::to_string(info.channels) + " channels; qzvaudio takes 1 to " +
             std::to_string(kMaxRate) + " Hz and 1 to " + std::to_string(kMaxChannels) +
             " channels");
    }
    format_.channels = static_cast<std::uint32_t>(info.channels);
    format_.samplesPerSec = static_cast<std::uint32_t>(info.samplerate);
    format_.bitsPerSample = raw ? raw->bitsPerSample : depthOf(info.format);
    int subtype = info.format & SF_FORMAT_SUBMASK;
    floating_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    frames_ = info.frames;
    // Read as it comes, a header's count is all there is to go by: a huge one (libsndfile's
    // "unknown", a stream's mark) says nothing.
    const double bytes = double(info.frames) * format_.blockAlign();
    if (info.frames < 0 || info.frames >= SF_COUNT_MAX || (streamed_ && raw) ||
        (streamed_ && bytes >= kUnknownLength)) {
        frames_ = -1;
    }
    std::vector<int> map(format_.channels);
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        channelMap_ = std::move(map);
    }
}

SoundFileReader::~SoundFileReader() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    relay_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SoundFileReader::fail(const std::string& why) {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    relay_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    throw ToolError::failure(name_ + ": " + why);
}

std::size_t SoundFileReader::read(std::int32_t* out, std::size_t frames) {
    sf_count_t got = 0;
    if (floating_) {
        // libsndfile's own float-to-int reading scales by the file's peak, not by full scale.
        std::size_t samples = frames * format_.channels;
        if (scratch_.size() < samples) {
            scratch_.resize(samples);
        }
        got = sf_readf_double(file_, scratch_.data(), static_cast<sf_count_t>(frames));
        for (sf_count_t i = 0; i < got * sf_count_t(format_.channels); ++i) {
            double v = scratch_[static_cast<std::size_t>(i)];
            out[i] = std::isnan(v) ? 0 : PcmCodec::fromUnit(v);
        }
    } else {
        got = sf_readf_int(file_, out, static_cast<sf_count_t>(frames));
    }
    if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
        // Damage part way ends the file: what came before it plays.
        shortfall_ = "read error after " + std::to_string(framesRead_) +
                     " frames: " + soundFileError(file_, errno);
        got = 0;
    } else if (got == 0 && relay_ && relay_->error() != 0) {
        shortfall_ = "read error after " + std::to_string(framesRead_) +
                     " frames: " + std::strerror(relay_->error());
    }
    framesRead_ += got;
    if (got == 0) {
        ended_ = true;
        if (shortfall_.empty() && frames_ >= 0 && framesRead_ < frames_) {
            shortfall_ = "the header says " + std::to_string(frames_) + " frames, " +
                         std::to_string(framesRead_) + " read";
        }
    }
    return static_cast<std::size_t>(got);
}

std::string SoundFileReader::truncation() const {
    return ended_ && !shortfall_.empty() ? "truncated: " + shortfall_ : std::string();
}

SNDFILE* SoundFileReader::openAtStart(SF_INFO* info) {
    SNDFILE* file = sf_open_fd(readFd_, SFM_READ, info, SF_FALSE);
    if (file != nullptr) {
        // Where a header's data offset points back into it, libsndfile's first read starts
        // past the header but a seek to the start does not: from the start both ways.
        sf_seek(file, 0, SEEK_SET);
    }
    return file;
}

bool SoundFileReader::rewind() {
    // Opened anew, as at first: a seek back is not always a way back to the same frames (an
    // MPEG Layer I sync followed by junk reads 1024 frames, then 1536 after a seek to 0).
    if (readFd_ < 0 || startAt_ < 0 || ::lseek(readFd_, startAt_, SEEK_SET) != startAt_) {
        return false;
    }
    SF_INFO info = rawInfo_;
    SNDFILE* file = openAtStart(&info);
    if (file == nullptr) {
        return false;
    }
    if (info.channels != static_cast<int>(format_.channels) ||
        info.samplerate != static_cast<int>(format_.samplesPerSec)) {
        sf_close(file);
        return false;  // not the file it was
    }
    sf_close(file_);
    file_ = file;
    framesRead_ = 0;
    ended_ = false;
    shortfall_ = headerShortfall_.empty() ? std::string()
                                          : headerShortfall_.substr(std::strlen("truncated: "));
    return true;
}
