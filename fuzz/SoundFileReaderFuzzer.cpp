// Feeds the tool's sound-file reader any bytes as a file: as a WAV, FLAC, Ogg or whatever
// libsndfile takes them for, or as headerless raw PCM of a format and layout the input's
// first bytes choose. The reader must refuse what it cannot read with its error, never crash, never
// hand back more frames than it was asked for or than the file says it holds, and never fewer than
// the file says without saying why (truncation()).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/ToolError.h"
#include "files/SoundFileReader.h"

namespace {

constexpr std::size_t kBlockSamples = 4096;

void expectTrue(const char* what, bool holds) {
    if (!holds) {
        std::fprintf(stderr, "sound file reader: %s\n", what);
        std::fflush(stderr);
        std::abort();
    }
}

// Reads everything in blocks; returns the frames read.
std::int64_t readAll(SoundFileReader& reader, std::vector<std::int32_t>& samples) {
    const std::size_t channels = reader.format().channels;
    const std::size_t frames = channels >= kBlockSamples ? 1 : kBlockSamples / channels;
    samples.resize(frames * channels);
    std::int64_t total = 0;
    for (;;) {
        const std::size_t got = reader.read(samples.data(), frames);
        expectTrue("read more frames than asked for", got <= frames);
        if (got == 0) {
            return total;
        }
        total += static_cast<std::int64_t>(got);
    }
}

}  // namespace

// libsndfile leaks libvorbis's stream state when an Ogg it has begun to open turns out
// damaged (a file cut inside its headers): its leak, not the reader's, once per file.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Byte 0: odd for raw PCM, whose format bytes 1 to 3 give and whose layout the rest of
    // byte 0 (the library's, or one of -f's others, with the depth it is carried in); the
    // file is what follows.
    std::optional<AudioFormat> raw;
    std::string encoding;
    std::size_t skip = 1;
    if ((data[0] & 1) != 0 && size >= 4) {
        static const std::uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 768000};
        static const std::uint32_t kBits[] = {8, 16, 24, 32};
        struct Layout {
            const char* encoding;
            std::uint32_t bits;  // 0: byte 3 chooses
        };
        static const Layout kLayouts[] = {
            {"", 0},          {"S8", 8},          {"S16_BE", 16},
            {"S24_3BE", 24},  {"S32_BE", 32},     {"FLOAT_LE", 32},
            {"FLOAT_BE", 32}, {"FLOAT64_LE", 32}, {"FLOAT64_BE", 32},
        };
        const Layout& layout = kLayouts[(data[0] >> 1) % 9];
        encoding = layout.encoding;
        raw = AudioFormat{1u + data[1] % 8u, kRates[data[2] % 7],
                          layout.bits != 0 ? layout.bits : kBits[data[3] % 4]};
        skip = 4;
    }
    const int fd = memfd_create("sound-file", 0);
    expectTrue("no memory file", fd >= 0);
    const std::uint8_t* file = data + skip;
    std::size_t left = size - skip;
    while (left > 0) {
        const ssize_t written = write(fd, file, left);
        expectTrue("memory file write failed", written > 0);
        file += written;
        left -= static_cast<std::size_t>(written);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        SoundFileReader reader(path, raw, encoding);
        expectTrue("a format without channels or rate",
                   reader.format().channels > 0 && reader.format().samplesPerSec > 0);
        std::vector<std::int32_t> samples;
        const std::int64_t frames = readAll(reader, samples);
        expectTrue("more frames read than the file holds",
                   reader.frames() < 0 || frames <= reader.frames());
        // Fewer is a file cut short or damaged part way, which the tool tells its user.
        expectTrue(
            "fewer frames read than the file holds, and not a word of it",
            reader.frames() < 0 || frames == reader.frames() || !reader.truncation().empty());
        const std::string cut = reader.truncation();
        if (reader.rewind()) {
            expectTrue("a rewind did not read the same frames again",
                       readAll(reader, samples) == frames && reader.truncation() == cut);
        }
    } catch (const ToolError&) {
        // Refused with a message: what the tool shows its user.
    }
    close(fd);
    return 0;
}
