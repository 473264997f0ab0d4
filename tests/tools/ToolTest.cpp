// The qzvaudio command driven as a user would, one table of cases: each command on the
// virtual cable and with WAV files, raw pipes, usage errors and runtime failures.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ShellOutput.h"
#include "ToolRunner.h"
#include "analysis/ToneAnalyzer.h"
#include "endpoints/PcmFormat.h"
#include "files/PcmCodec.h"
#include "files/SoundFileWriter.h"
#include "support/Slowdown.h"

namespace {

using platform::PcmFormat;
namespace fs = std::filesystem;

// data holds the sample bytes undecoded, so two files can be compared byte for byte. frames is
// what the library reports for a file; Wavs built by hand from kTone leave it 0, since samplesOf()
// works from data alone.
struct Wav {
    PcmFormat format;
    std::string data;
    std::int64_t frames = 0;
};

Wav readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that does not open is a failure that does not stop the test: the caller gets an empty
    // Wav and its own checks then meet no data.
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return {};
    }
    Wav wav;
    // Only the integer depths are told apart. Any subtype not named here, a float one included,
    // counts as 16 bits, so this reader suits the integer PCM files the cases expect.
    int sub = info.format & SF_FORMAT_SUBMASK;
    wav.format = PcmFormat{std::uint32_t(info.channels), std::uint32_t(info.samplerate),
                           sub == SF_FORMAT_PCM_U8   ? 8u
                           : sub == SF_FORMAT_PCM_24 ? 24u
                           : sub == SF_FORMAT_PCM_32 ? 32u
                                                     : 16u};
    wav.frames = info.frames;
    // Sized by the header's frame count: tone.wav's 22050 frames of 4 bytes give 88200.
    // sf_read_raw copies the bytes as they stand in the file, without conversion.
    wav.data.resize(std::size_t(info.frames) * wav.format.blockAlign());
    sf_read_raw(file, wav.data.data(), sf_count_t(wav.data.size()));
    sf_close(file);
    return wav;
}

// type is a container, or a container and its subtype (a float WAV); data goes through the
// encoder as 16-bit samples unless it is a plain WAV.
void writeWav(const std::string& path, const PcmFormat& format, const std::string& data,
              int type = SF_FORMAT_WAV) {
    // A bare container has a subtype of 0, and then the depth picks the subtype, except for Ogg,
    // which gets Vorbis. A type such as SF_FORMAT_WAV | SF_FORMAT_FLOAT brings its own and keeps
    // it.
    const int container = type & SF_FORMAT_TYPEMASK;
    const int subtype = type & SF_FORMAT_SUBMASK;
    SF_INFO info{};
    info.samplerate = int(format.samplesPerSec);
    info.channels = int(format.channels);
    info.format = container | (subtype != 0 ? subtype
                               : container == SF_FORMAT_OGG
                                   ? SF_FORMAT_VORBIS
                                   : SoundFileWriter::subtypeFor(format.bitsPerSample));
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // An ASSERT in a helper returns from the helper only; the calling test goes on, and fails
    // later on the missing file as well.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Without this command the library would store a short in a float file as its plain number,
    // 16384 as 16384.0 rather than 0.5.
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);  // full scale is 1.0
    // The whole type is compared, not the container, so a float WAV takes the encoder's path
    // below. The raw path is what lets 24-bit data through, as in tone24.wav.
    if (type == SF_FORMAT_WAV) {
        sf_write_raw(file, data.data(), sf_count_t(data.size()));
    } else {
        // data must be whole 16-bit samples here, since an odd byte would not fit the vector.
        // kTone's 88200 bytes become 44100 shorts, and sf_write_short counts these samples, not
        // frames.
        std::vector<short> samples(data.size() / 2);
        std::memcpy(samples.data(), data.data(), data.size());
        sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    }
    sf_close(file);
}

// Three channels that say they are front left, front right and low frequency (a 2.1 file),
// at 0.25, -0.5 and 0.75.
void writeTwoOne(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 3;
    // The extensible WAV header is the one with room for a channel mask; a plain WAV header could
    // not say that the third channel is low frequency.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    int map[3] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE};
    // The map has to be set before any audio is written, and its size is given in bytes: three
    // ints for the three channels.
    ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    std::vector<short> samples;
    // Out of 32768, the levels are 8192 = 0.25, -16384 = -0.5 and 24576 = 0.75. The 400 frames
    // last 0.05 s at 8000 Hz.
    for (int f = 0; f < 400; ++f) {
        samples.insert(samples.end(), {8192, -16384, 24576});
    }
    sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

// A 16-bit WAV whose header says rate and channels, with 400 bytes of silence: what a header
// may claim that no device takes.
void writeHeader(const std::string& path, std::uint32_t rate, std::uint16_t channels) {
    // Appends the low bytes of v, lowest first, whatever the byte order of the machine: 44100 is
    // 0xAC44 and goes out as 44 AC.
    auto le = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += char(v >> (8 * i));
        }
    };
    // Two bytes for each channel. With 200 channels a frame is 400 bytes, so the silence in
    // wide.wav is a single frame.
    const std::uint32_t align = channels * 2u;
    std::string h = "RIFF";
    // A RIFF size counts what follows its own field: 36 more bytes of header and the 400 of data.
    // The whole header is 44 bytes.
    le(h, 36 + 400, 4);
    h += "WAVEfmt ";
    le(h, 16, 4);
    le(h, 1, 2);  // PCM
    le(h, channels, 2);
    le(h, rate, 4);
    // The product is unsigned 32-bit and wraps for a huge rate: 2147483000 times 4 is stored as
    // 4294964704. That is harmless to the case, which is about the rate and channel fields.
    le(h, rate * align, 4);
    le(h, align, 2);
    le(h, 16, 2);
    h += "data";
    le(h, 400, 4);
    std::ofstream(path, std::ios::binary) << h << std::string(400, '\0');
}

// A sine at half scale in every channel, as PCM bytes of format.
std::string sine(const PcmFormat& format, double seconds, double hz) {
    // Rounded to whole frames: 0.5 s at 44100 Hz is 22050 frames, and 88200 bytes in kCd.
    auto frames = std::size_t(std::llround(seconds * format.samplesPerSec));
    std::vector<std::int32_t> samples(frames * format.channels);
    for (std::size_t f = 0; f < frames; ++f) {
        // The phase starts at 0 in every call. An amplitude of 0.5 is a peak of -6.0 dBFS, and a
        // sine's RMS lies 3 dB below its peak, hence the -6.0 and -9.0 dBFS that the cases look
        // for.
        auto v =
            PcmCodec::fromUnit(0.5 * std::sin(2 * M_PI * hz * double(f) / format.samplesPerSec));
        for (std::uint32_t c = 0; c < format.channels; ++c) {
            samples[f * format.channels + c] = v;
        }
    }
    std::string bytes(frames * format.blockAlign(), '\0');
    // The samples are made on PcmCodec's 32-bit scale and brought to the depth of the format only
    // here, so one function serves tones of every depth.
    PcmCodec(format.bitsPerSample)
        .encode(samples.data(), samples.size(), reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// Bytes that differ from frame to frame and are never silence.
std::string pattern(std::size_t bytes) {
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) {
        // The values run from 1 to 254, so no byte is 0. Steps of 13 alone would repeat after 254
        // bytes; i / 509 moves the sequence on by one every 509 bytes. The result depends on
        // nothing but the length, so a case can call this once for its input and again for what it
        // expects.
        out[i] = char(1 + (i * 13 + i / 509) % 254);
    }
    return out;
}

// Decodes the bytes to the 32-bit scale and hands them to the analyzer in frames. The sizes shrink
// in two steps: tone.wav's 88200 bytes are 44100 samples, and those are 22050 frames of two
// channels.
ToneAnalyzer analyze(const Wav& wav) {
    ToneAnalyzer tone(wav.format.samplesPerSec, wav.format.channels);
    std::vector<std::int32_t> samples(wav.data.size() / (wav.format.bitsPerSample / 8));
    PcmCodec(wav.format.bitsPerSample)
        .decode(reinterpret_cast<const std::uint8_t*>(wav.data.data()), samples.size(),
                samples.data());
    tone.add(samples.data(), samples.size() / wav.format.channels);
    return tone;
}

// A file that cannot be opened reads as an empty string without a failure of its own; comparing it
// with the expected bytes is what then fails.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number the first group of pattern matches in text; NaN when it does not match.
double figure(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        // NaN fails each kind of comparison the tests make with a figure, equal, near, at least or
        // at most, so a text without the number cannot pass by accident.
        return std::nan("");
    }
    return std::stod(m[1]);
}

// 176400 bytes a second, the base of most byte counts below. kTone is built from kCd and kCases
// copies kTone, and objects in one source file are initialised in the order they stand, so this
// order has to stay.
const PcmFormat kCd{2, 44100, 16};
const std::string kTone = sine(kCd, 0.5, 1000);  // what tone.wav holds

// An ALSA configuration with no PCM in it, and no sound server where the client looks: the
// default device does not open.
const char kNoAlsaDevice[] = "ALSA_CONFIG_PATH=@alsa.conf";
const char kNoServer[] = "PULSE_SERVER=unix:@no-server";

// One run of the tool in a directory of its own, holding tone.wav (0.5 s of 1 kHz),
// corrupt.wav and exists.wav.
struct ToolRun {
    std::string dir;
    ToolResult result;
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

struct Case {
    std::string name;
    std::vector<std::string> args;  // "@name" is a file in the run's directory
    int status;
    std::string out;  // expected on standard output, when not empty
    std::string err;  // expected on standard error, when not empty
    std::string input;
    std::function<void(const ToolRun&)> check;
    std::vector<std::string> env = {};  // "NAME=value", "@" expanded as in args
    std::string inputFile = {};         // standard input from this file of the run's directory
    std::string writer = {};            // standard input from this shell command, "@" expanded
};

// A check that file holds exactly data in format.
std::function<void(const ToolRun&)> holds(const std::string& file, const PcmFormat& format,
                                          const std::string& data) {
    // Captures by value: the check is kept in the table long after the arguments, often
    // temporaries such as pattern(4000), are gone.
    return [=](const ToolRun& run) {
        auto wav = readWav(run.path(file));
        EXPECT_EQ(wav.format, format);
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not tens of
        // thousands of bytes.
        EXPECT_TRUE(wav.data == data)
            << file << ": " << wav.data.size() << " bytes, " << data.size() << " expected";
    };
}

// The samples of a WAV as 32-bit values (PcmCodec's scale).
std::vector<std::int32_t> samplesOf(const Wav& wav) {
    // Because every depth decodes to one scale, a 16-bit and a 32-bit file of the same sound give
    // equal vectors, which is how holdsToneAs32Bit can ask for exact equality.
    std::vector<std::int32_t> samples(wav.data.size() / (wav.format.bitsPerSample / 8));
    PcmCodec(wav.format.bitsPerSample)
        .decode(reinterpret_cast<const std::uint8_t*>(wav.data.data()), samples.size(),
                samples.data());
    return samples;
}

// A check that file holds the tone, every sample exact, as 32-bit stereo.
void holdsToneAs32Bit(const ToolRun& run) {
    // The float and double files were written from 16-bit samples, and both types hold such values
    // without rounding. So the played 32-bit samples have to match the tone exactly, with no
    // tolerance.
    auto wav = readWav(run.path("out.wav"));
    ASSERT_EQ(wav.format, (PcmFormat{2, 44100, 32}));
    Wav tone{kCd, kTone, 0};
    EXPECT_TRUE(samplesOf(wav) == samplesOf(tone)) << wav.data.size() << " bytes";
}

// Six channels (WAV's 5.1 order: FL FR FC LFE BL BR), each a level of its own, as 16-bit raw.
const double kSurround[6] = {0.1, -0.2, 0.3, 0.9, 0.05, -0.4};
// About 0.7071, the gain with which centre and back channels enter the stereo mix that the six
// channel case expects.
const double kMinus3dB = std::sqrt(0.5);
std::string sixChannels() {
    std::vector<std::int32_t> samples;
    // 400 frames of 6 samples of 2 bytes make the 4800 bytes, 0.050 s at 8000 Hz, that the case
    // looks for in the summary.
    for (int f = 0; f < 400; ++f) {
        for (double level : kSurround) {
            samples.push_back(PcmCodec::fromUnit(level));
        }
    }
    std::string bytes(samples.size() * 2, '\0');
    PcmCodec(16).encode(samples.data(), samples.size(),
                        reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// A check that out.wav is stereo whose every frame is (left, right), within the two 16-bit
// steps that truncating the samples in and out may cost.
std::function<void(const ToolRun&)> mixedTo(double left, double right) {
    return [=](const ToolRun& run) {
        auto wav = readWav(run.path("out.wav"));
        // The loop below takes samples in pairs, so the channel count must be asserted first. The
        // check for an empty vector keeps a file without audio from passing a loop that runs zero
        // times.
        ASSERT_EQ(wav.format.channels, 2u);
        auto samples = samplesOf(wav);
        ASSERT_FALSE(samples.empty());
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            // An ASSERT, so the first wrong frame ends the check instead of each of the 400 adding
            // its own message.
            ASSERT_NEAR(PcmCodec::unit(samples[i]), left, 2.0 / 32768) << "frame " << i / 2;
            ASSERT_NEAR(PcmCodec::unit(samples[i + 1]), right, 2.0 / 32768) << "frame " << i / 2;
        }
    };
}

// A check that file is of type (libsndfile's container) and holds the tone: every sample of
// it, or for a lossy type its frequency and length.
std::function<void(const ToolRun&)> holdsToneAs(const std::string& file, int type) {
    return [=](const ToolRun& run) {
        SF_INFO info{};
        SNDFILE* in = sf_open(run.path(file).c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, type);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        // The header says how much to make room for, and the resize cuts the vector to what was
        // really read. A file shorter than its header claims therefore fails the comparison with
        // the tone.
        std::vector<std::int32_t> samples(std::size_t(info.frames) * 2);
        samples.resize(std::size_t(sf_read_int(in, samples.data(), sf_count_t(samples.size()))));
        sf_close(in);
        Wav tone{kCd, kTone, 0};
        // sf_read_int gives samples at 32-bit full scale, the scale of samplesOf(), so a lossless
        // type can be compared value by value in whatever byte order it is stored. Ogg returns
        // near values only and goes on to the analyzer.
        if (type != SF_FORMAT_OGG) {
            EXPECT_TRUE(samples == samplesOf(tone)) << samples.size() << " samples";
            return;
        }
        ToneAnalyzer heard(44100, 2);
        // The analyzer counts frames, so the stereo samples are halved: the 44100 samples of the
        // tone are 22050 frames.
        heard.add(samples.data(), samples.size() / 2);
        EXPECT_NEAR(heard.frequency(), 1000.0, 0.5);
        EXPECT_NEAR(heard.soundSeconds(), 0.5, 0.01);
    };
}

// Cases show by name in test listings.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

void noStdout(const ToolRun& run) {
    EXPECT_EQ(run.result.out, "");
}

const Case kCases[] = {
    // play
    {"PlayWavOnCable",
     {"play", "@tone.wav", "-D", "virtual"},
     0,
     "tone.wav: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo, peak -6.0 dBFS, RMS -9.0 dBFS",
     "",
     "",
     [](const ToolRun& run) {
         EXPECT_NE(run.result.out.find("underruns 0"), std::string::npos);
         EXPECT_EQ(run.result.err, "") << "no status line off a terminal";
     }},
    {"PlayFlacIntoWavUnchanged",
     {"play", "@tone.flac", "-D", "wav:@out.wav", "--fast"},
     0,
     "tone.flac: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo",
     "",
     "",
     [](const ToolRun& run) { EXPECT_TRUE(readWav(run.path("out.wav")).data == kTone); }},
    {"PlayWavIntoWavUnchanged",
     {"play", "@tone.wav", "-D", "wav:@out.wav", "--fast"},
     0,
     "",
     "",
     "",
     holds("out.wav", kCd, kTone)},
    {"PlayOggIntoWav",  // lossy: the tone, not its bytes
     {"play", "@tone.ogg", "-D", "wav:@out.wav", "--fast"},
     0,
     "tone.ogg: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo",
     "",
     "",
     [](const ToolRun& run) {
         auto tone = analyze(readWav(run.path("out.wav")));
         // Vorbis changes the samples, so this looks at what must survive: the pitch, the length
         // and the level. The RMS of a sine of amplitude 0.5 is 0.5 / sqrt(2), about 0.354.
         EXPECT_NEAR(tone.frequency(), 1000.0, 0.5);
         EXPECT_NEAR(tone.soundSeconds(), 0.5, 0.01);
         EXPECT_NEAR(tone.soundRms(), 0.5 / std::sqrt(2.0), 0.02);
     }},
    {"PlayTwoFilesBackToBack",
     {"play", "@tone.wav", "@tone.wav", "-D", "wav:@out.wav", "--fast"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) { EXPECT_TRUE(readWav(run.path("out.wav")).data == kTone + kTone); }},
    {"PlayFloatWavAtItsLevel",
     {"play", "@tone-f32.wav", "-D", "wav:@out.wav", "--fast"},
     0,
     "tone-f32.wav: 176400 bytes, 0.500 s, 44100 Hz 32-bit stereo, peak -6.0 dBFS",
     "",
     "",
     holdsToneAs32Bit},
    {"PlayDoubleWavAtItsLevel",
     {"play", "@tone-f64.wav", "-D", "wav:@out.wav", "--fast"},
     0,
     "",
     "",
     "",
     holdsToneAs32Bit},
    {"PlayRawFromACharacterDevice",  // as a pipe: until its end, -d or Ctrl-C
     {"play", "-t", "raw", "/dev/zero", "-d", "0.5", "-D", "wav:@out.wav", "--fast"},
     0,
     "/dev/zero: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo",
     "",
     "",
     holds("out.wav", kCd, std::string(88200, '\0'))},
    {"PlayForADurationEachFile",
     {"play", "-d", "0.25", "@tone.wav", "@tone.flac", "-D", "wav:@out.wav", "--fast"},
     0,
     "tone.flac: 44100 bytes, 0.250 s",
     "",
     "",
     holds("out.wav", kCd, kTone.substr(0, 44100) + kTone.substr(0, 44100))},
    {"PlayRawSixChannelsMixedDownToStereo",  // FL FR FC LFE BL BR; the LFE left out
     {"play", "-t", "raw", "-r", "8000", "-c", "6", "-", "-D", "wav:@out.wav", "--fast"},
     0,
     "standard input: 4800 bytes, 0.050 s, 8000 Hz 16-bit 6 channels",
     "",
     sixChannels(),
     mixedTo((kSurround[0] + kMinus3dB * (kSurround[2] + kSurround[4])) / (1 + 2 * kMinus3dB),
             (kSurround[1] + kMinus3dB * (kSurround[2] + kSurround[5])) / (1 + 2 * kMinus3dB))},
    {"PlayThreeChannelsAsTheirMapPlacesThem",  // FL FR LFE, not FL FR FC
     {"play", "@twoone.wav", "-D", "wav:@out.wav", "--fast"},
     0,
     "",
     "",
     "",
     mixedTo(0.25, -0.5)},
    // aplay's format names: cd and dat set the rate and channels too
    {"RecordFormatDat",
     {"record", "-f", "dat", "-d", "0.1", "-D", "virtual", "@rec.wav"},
     0,
     "19200 bytes, 0.100 s, 48000 Hz 16-bit stereo",
     "",
     "",
     [](const ToolRun& run) {
         // -f dat alone has to bring the rate and the channels, since no -r or -c is given. The
         // 19200 bytes in the summary are 0.1 s of 48000 frames a second, 4 bytes each.
         EXPECT_EQ(readWav(run.path("rec.wav")).format, (PcmFormat{2, 48000, 16}));
     }},
    {"RecordFormatCdFromAWavOfAnotherDepth",
     {"record", "-f", "cd", "-D", "wav:@tone24.wav", "@rec.wav"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         // The source is 24 bits deep and the recording 16, so bytes cannot be compared. The frame
         // count shows that all 0.5 s came through, and the frequency that the samples were
         // converted and not just reinterpreted.
         auto rec = readWav(run.path("rec.wav"));
         EXPECT_EQ(rec.format, kCd);
         EXPECT_EQ(rec.frames, 22050);
         EXPECT_NEAR(analyze(rec).frequency(), 1000.0, 0.1);
     }},
    // record
    {"RecordFromWavUnchanged",
     {"record", "-D", "wav:@tone.wav", "@rec.wav"},
     0,
     "rec.wav: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo",
     "",
     "",
     holds("rec.wav", kCd, kTone)},
    {"Record8BitAiffSilenceIsSilence",  // signed there, unsigned in the library
     {"record", "-d", "0.1", "-r", "8000", "-c", "1", "-b", "8", "-D", "virtual", "@rec.aiff"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         SF_INFO info{};
         SNDFILE* in = sf_open(run.path("rec.aiff").c_str(), SFM_READ, &info);
         ASSERT_NE(in, nullptr);
         // The full format is compared, container and subtype, because the signed 8-bit subtype is
         // the point of the case.
         EXPECT_EQ(info.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8);
         // Filled with ones first, so a sample that was never read cannot pass for silence. 0.1 s
         // at 8000 Hz mono is 800 samples.
         std::vector<int> samples(800, 1);
         EXPECT_EQ(sf_read_int(in, samples.data(), 800), 800);
         sf_close(in);
         EXPECT_EQ(samples, std::vector<int>(800, 0));
     }},
    {"RecordRefusesATypeItDoesNotWrite",
     {"record", "-d", "0.1", "-D", "virtual", "@rec.mp3"},
     1,
     "",
     "rec.mp3: qzvaudio does not write .mp3 files; it writes .wav, .flac, .ogg, .aiff, .au and "
     ".raw",
     "",
     [](const ToolRun& run) {
         noStdout(run);
         // A refused type must leave nothing on disk, not even an empty file.
         EXPECT_FALSE(fs::exists(run.path("rec.mp3")));
     }},
    {"RecordRawToStdout",
     {"record", "-q", "-t", "raw", "-D", "wav:@tone.wav", "-"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         // Standard output is the recording itself, so one line of summary mixed into it would
         // break the equality.
         EXPECT_TRUE(run.result.out == kTone) << run.result.out.size() << " bytes";
     }},
    // standard output, pipes and devices: a WAV that says its length up front, as arecord's
    {"RecordAWavToStdout",
     {"record", "-q", "-D", "wav:@tone.wav", "-"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         const std::string& out = run.result.out;
         ASSERT_EQ(out.size(), 44 + kTone.size());
         EXPECT_EQ(out.compare(0, 4, "RIFF"), 0);
         std::uint32_t riff = 0, data = 0;
         std::memcpy(&riff, out.data() + 4, 4);
         std::memcpy(&data, out.data() + 40, 4);
         EXPECT_EQ(riff, 36 + kTone.size());
         EXPECT_EQ(data, kTone.size());
         std::ofstream(run.path("out.wav"), std::ios::binary) << out;
         EXPECT_TRUE(readWav(run.path("out.wav")).data == kTone);
     }},
    // -v: the device's setup as aplay -v prints it, in the library's geometry
    {"RecordVerboseSaysTheSetup",
     {"record", "-v", "-q", "-d", "0.1", "-r", "8000", "-c", "1", "-b", "24", "-D", "virtual",
      "/dev/null"},
     0,
     "",
     "Capturing from the virtual cable (delay 2 ms). Its setup is:\n  stream       : CAPTURE\n"
     "  format       : S24_3LE\n  channels     : 1\n  rate         : 8000\n"
     "  period_size  : 533 (1599 bytes, 66.6 ms)\n"
     "  buffer_size  : 8528 (16 periods, 1066.0 ms)\n",
     "",
     nullptr},
    {"PlayVerboseSaysTheSetup",
     {"play", "-v", "-q", "@tone.wav", "-D", "virtual"},
     0,
     "",
     "Playing on the virtual cable (delay 2 ms). Its setup is:\n  stream       : PLAYBACK\n"
     "  format       : S16_LE\n  channels     : 2\n  rate         : 44100\n"
     "  period_size  : 1024 (4096 bytes, 23.2 ms)\n"
     "  buffer_size  : 8192 (8 periods, 185.8 ms)\n",
     "",
     nullptr},
    {"RecordToDevStdoutSumsUpOnStderr",  // the summary went into the WAV
     {"record", "-d", "0.1", "-D", "virtual", "/dev/stdout"},
     0,
     "",
     "record: /dev/stdout: 17640 bytes, 0.100 s",
     "",
     [](const ToolRun& run) {
         EXPECT_EQ(run.result.out.size(), 44u + 17640u);
         EXPECT_EQ(run.result.out.compare(0, 4, "RIFF"), 0);
     }},
    {"PlayIntoStdoutSumsUpOnStderr",
     {"play", "@tone.wav", "-D", "wav:-", "--fast"},
     0,
     "",
     "tone.wav: 88200 bytes, 0.500 s",
     "",
     [](const ToolRun& run) {
         EXPECT_EQ(run.result.out.size(), 44u + 88200u);
         EXPECT_EQ(run.result.out.compare(44, std::string::npos, kTone), 0);
     }},
    {"RecordFloatToStdoutIsRaw",  // a layout only raw holds
     {"record", "-q", "-f", "FLOAT_LE", "-d", "0.1", "-D", "virtual", "-"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) { EXPECT_EQ(run.result.out, std::string(4410 * 2 * 4, '\0')); }},
    {"RecordForADurationIntoRaw",
     {"record", "-d", "0.25", "-D", "wav:@tone.wav", "@rec.raw"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         std::ifstream in(run.path("rec.raw"), std::ios::binary);
         std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         // Raw output has no header, so the file is the first 0.25 s of the source and nothing
         // more: 44100 of the 88200 bytes.
         EXPECT_TRUE(raw == kTone.substr(0, 44100)) << raw.size() << " bytes";
     }},
    {"Record8BitSilenceOnCable",
     {"record", "-d", "0.5", "-r", "8000", "-c", "1", "-b", "8", "-D", "virtual", "@rec.wav"},
     0,
     "4000 bytes, 0.500 s, 8000 Hz 8-bit mono, peak -inf dBFS",
     "",
     "",
     [](const ToolRun& run) {
         auto rec = readWav(run.path("rec.wav"));
         EXPECT_EQ(rec.format, (PcmFormat{1, 8000, 8}));
         // 8-bit WAV samples are unsigned with their middle at 0x80, so that byte is silence and 0
         // would be the lowest level. 0.5 s at 8000 Hz mono is 4000 of them.
         EXPECT_EQ(rec.data, std::string(4000, char(0x80)));
     }},
    // tone
    {"ToneIntoWav",
     {"tone", "-f", "1000", "-d", "0.5", "-r", "48000", "-c", "1", "-D", "wav:@t.wav", "--fast"},
     0,
     "played 48000 bytes, peak -6.0 dBFS",
     "",
     "",
     [](const ToolRun& run) {
         auto wav = readWav(run.path("t.wav"));
         EXPECT_EQ(wav.format, (PcmFormat{1, 48000, 16}));
         // 0.5 s at 48000 Hz. One channel of 2 bytes makes these 24000 frames the 48000 bytes that
         // the summary reports.
         EXPECT_EQ(wav.frames, 24000);
         auto tone = analyze(wav);
         EXPECT_NEAR(tone.frequency(), 1000.0, 0.1);
         EXPECT_NEAR(tone.soundSeconds(), 0.5, 0.005);
     }},
    {"Tone8BitIntoWav",
     {"tone", "-f", "500", "-d", "0.25", "-r", "8000", "-c", "1", "-b", "8", "-D", "wav:@t.wav",
      "--fast"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         auto wav = readWav(run.path("t.wav"));
         EXPECT_EQ(wav.format, (PcmFormat{1, 8000, 8}));
         // The bounds are wider than in the 16-bit case above: a quarter of a second at 8000 Hz
         // leaves 2000 samples to judge by, each in coarse 8-bit steps.
         EXPECT_NEAR(analyze(wav).frequency(), 500.0, 0.5);
         EXPECT_NEAR(analyze(wav).soundSeconds(), 0.25, 0.01);
     }},
    {"ToneHeardBackOverTheCable",
     {"tone", "-f", "880", "-d", "0.5", "-D", "virtual:50"},
     0,
     "on the virtual cable (delay 50 ms): played 88200 bytes",
     "",
     "",
     [](const ToolRun& run) {
         EXPECT_NEAR(figure(run.result.out, "heard [0-9.]+ s, peak (-[0-9.]+) dBFS"), -6.0, 0.1);
         if (!qzvtest::judgesRealTime()) {
             return;  // the cable runs in real time: a slowed tool hears gaps
         }
         EXPECT_NEAR(figure(run.result.out, "heard ([0-9.]+) s"), 0.5, 0.01) << run.result.out;
         // On a loaded machine a late capture tick stretches the heard tone by a fraction of a
         // millisecond, 879.3 Hz once, and a block the tool pushed late leaves the cable silent
         // a millisecond or two within it: 877.8 Hz with five busy loops on two cores. The best
         // of three runs is judged: 2 Hz still refuses any other sample rate (the nearest, 44.1
         // against 48 kHz, is 8 %) in every run. Two cores each shared with a busy loop: 0.500 s
         // and 880.00 Hz in 6 runs.
         std::string out = run.result.out;
         const auto off = [&out] { return std::fabs(figure(out, "dBFS, ([0-9.]+) Hz") - 880.0); };
         for (int again = 0; again < 2 && off() > 2.0; ++again) {
             out = ToolRunner::run({"tone", "-f", "880", "-d", "0.5", "-D", "virtual:50"}).out;
         }
         EXPECT_LE(off(), 2.0) << out;
     }},
    {"ToneOnTheDefaultOrSaysItFellBack",
     {"tone", "-d", "0.2"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         // The test passes on a machine with a sound device and on one without. The notice on
         // standard error decides which of the two lines standard output must show.
         const std::string notice = "using the virtual cable";
         auto first = run.result.err.find(notice);
         if (first == std::string::npos) {
             EXPECT_NE(run.result.out.find("on the default device"), std::string::npos)
                 << run.result.out;
         } else {
             // The second search starts one character after the first hit, so it finds only
             // another occurrence.
             EXPECT_EQ(run.result.err.find(notice, first + 1), std::string::npos) << "said once";
             EXPECT_NE(run.result.out.find("on the virtual cable"), std::string::npos);
         }
     }},
    // devices by the names ALSA gives them; a private configuration defines qzvfile, an ALSA
    // file PCM that writes what it plays into named.raw
    {"PlayOnAnAlsaPcmByName",
     {"play", "@tone.wav", "-D", "qzvfile"},
     0,
     "play: on qzvfile, 44100 Hz 16-bit stereo",
     "",
     "",
     [](const ToolRun& run) { EXPECT_TRUE(fileBytes(run.path("named.raw")) == kTone); },
     {"HOME=@"}},
    {"ListTheNames",
     {"-L"},
     0,
     "\nqzvfile\n    Writes what plays to a file\n",
     "",
     "",
     [](const ToolRun& run) {
         // The expected text covers qzvfile, which comes from the .asoundrc in the run's
         // directory, reached through HOME=@. This adds the tool's own device name, so one list
         // has to hold both kinds.
         EXPECT_NE(run.result.out.find("\nvirtual[:MS]\n"), std::string::npos) << run.result.out;
     },
     {"HOME=@"}},
    // latency, devices
    {"LatencyReportsTheCablesDelay",
     {"latency", "-n", "5", "-D", "virtual:60"},
     0,
     "5 of 5 clicks",
     "",
     "",
     [](const ToolRun& run) {
         // The echo is timed when its callback brings it, a chunk at most after it arrived.
         // A loaded machine delays that callback further: with the tool on two cores shared
         // by sixteen busy loops, medians reached 71.0 ms, so the upper bar allows 6 ms more.
         // Two cores each shared with one busy loop: 61.2-68.4 ms in 6 runs.
         const double chunkMs = 1600.0 * 1000 / kCd.bytesPerSec();
         const double median = figure(run.result.out, "median ([0-9.]+) ms");
         // chunkMs is 1600 bytes at 176400 bytes a second, about 9.1 ms. The median must therefore
         // be at least 50.9 ms on every machine and, where time can be judged, at most 75.1 ms.
         EXPECT_GE(median, 60.0 - chunkMs) << run.result.out;
         if (qzvtest::judgesRealTime()) {
             EXPECT_LE(median, 60.0 + chunkMs + 6.0) << run.result.out;
         }
     }},
    {"DevicesOnCable",
     {"devices", "-D", "virtual"},
     0,
     "input: the virtual cable",
     "",
     "",
     [](const ToolRun& run) {
         EXPECT_NE(
             run.result.out.find("16-bit stereo 8000 11025 16000 22050 32000 44100 48000 88200 "
                                 "96000 176400 192000 352800 384000 Hz"),
             std::string::npos);
     }},
    {"RecordBigEndianRaw",  // aplay's other layouts write raw output
     {"record", "-f", "S16_BE", "-D", "wav:@tone.wav", "@rec.raw"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) {
         std::string be = kTone;
         // Swaps the two bytes of each 16-bit sample, which turns the tone's little-endian bytes
         // into what -f S16_BE must write.
         for (std::size_t i = 0; i + 1 < be.size(); i += 2) {
             std::swap(be[i], be[i + 1]);
         }
         EXPECT_TRUE(fileBytes(run.path("rec.raw")) == be);
     }},
    // runtime failures
    {"MissingFile",
     {"play", "@missing.wav", "-D", "virtual"},
     1,
     "",
     "",
     "",
     [](const ToolRun& run) {
         // The whole of standard error is compared, path included. This stands in a check because
         // the directory's name is known only once the run has been set up.
         EXPECT_EQ(run.result.err,
                   "qzvaudio: " + run.path("missing.wav") + ": No such file or directory\n");
     }},
    {"ListingSaysAlsaServesWithoutAServer",
     {"record", "-l"},
     0,
     "default: ALSA's default PCM, no sound server answers\n",
     "",
     "",
     nullptr,
     {kNoServer}},
    {"RecordWithoutADefaultDeviceFails",
     {"record", "-d", "0.2", "@rec.wav"},
     1,
     "",
     "qzvaudio: default device: no input device; -D virtual uses the virtual cable\n",
     "",
     [](const ToolRun& run) {
         noStdout(run);
         // The device is found missing before the output file is made, or at least no file is left
         // behind.
         EXPECT_FALSE(fs::exists(run.path("rec.wav")));
     },
     {kNoAlsaDevice, kNoServer}},
    {"ToneWithoutADefaultDeviceTakesTheCable",
     {"tone", "-d", "0.2"},
     0,
     "on the virtual cable",
     "qzvaudio: default device: no output device; using the virtual cable\n",
     "",
     nullptr,
     {kNoAlsaDevice, kNoServer}},
    {"RecordKeepsAnExistingFile",
     {"record", "-d", "0.1", "-D", "virtual", "@exists.wav"},
     1,
     "",
     "exists.wav: exists (use -y to overwrite it)",
     "",
     [](const ToolRun& run) { EXPECT_TRUE(readWav(run.path("exists.wav")).data == kTone); }},
    {"RecordForcedOverAnExistingFile",
     {"record", "-y", "-d", "0.1", "-D", "virtual", "@exists.wav"},
     0,
     "",
     "",
     "",
     [](const ToolRun& run) { EXPECT_EQ(readWav(run.path("exists.wav")).frames, 4410); }},
};

// Rows of one shape each, made into cases by allCases().

// Succeeds and says out on standard output; nothing else to check.
struct Says {
    std::string name;
    std::vector<std::string> args;
    std::string out;
};

const Says kSays[] = {
    // options before the command count as after it
    {"OptionsBeforeTheCommand",
     {"-D", "virtual:20", "-d0.2", "tone", "-f", "880"},
     "tone: 880.0 Hz, 0.200 s, 44100 Hz 16-bit stereo on the virtual cable (delay 20 ms)"},
    {"FormatBeforeTheCommand",
     {"-f", "U8", "-c1", "record", "-d", "0.1", "-r", "8000", "-D", "virtual", "@rec.wav"},
     "800 bytes, 0.100 s, 8000 Hz 8-bit mono"},
    {"HelpBeforeTheCommand", {"-h", "loop"}, "Usage: qzvaudio loop"},
    {"RecordToADeviceWithoutForce",
     {"record", "-d", "0.1", "-D", "virtual", "/dev/null"},
     "/dev/null: 17640 bytes, 0.100 s"},
    {"ListTheCardsAsAplay", {"play", "-l"}, "**** List of PLAYBACK Hardware Devices ****\n"},
    {"LoopOnCable",
     {"loop", "-d", "0.5", "-D", "virtual"},
     "loop: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo"},
    {"DevicesOnWav", {"devices", "-D", "wav:@tone.wav"}, "tone.wav: 44100 Hz 16-bit stereo"},
    // help and version
    {"Version", {"--version"}, "qzvaudio 0.1.0\n"},
    {"Help", {"--help"}, "Usage: qzvaudio COMMAND [OPTION]... [FILE]..."},
    {"HelpPlay", {"play", "--help"}, "Usage: qzvaudio play [OPTION]... FILE..."},
    {"HelpRecord", {"record", "-h"}, "Usage: qzvaudio record"},
    {"HelpTone", {"tone", "--help"}, "Usage: qzvaudio tone"},
    {"HelpLoop", {"loop", "--help"}, "Usage: qzvaudio loop"},
    {"HelpLatency", {"latency", "--help"}, "Usage: qzvaudio latency"},
    {"HelpDevices", {"devices", "--help"}, "Usage: qzvaudio devices"},
};

// Fails with status, saying err (a part of its one line) and nothing on standard output.
struct Refused {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> env = {};
};

const Refused kRefused[] = {
    // usage errors
    {"NoCommand", {}, 2, "Usage: qzvaudio COMMAND"},
    {"UnknownCommand",
     {"frobnicate"},
     2,
     "qzvaudio: unknown command 'frobnicate' (try 'qzvaudio --help')\n"},
    {"UnknownOption",
     {"play", "--bogus", "@tone.wav"},
     2,
     "qzvaudio: play: unknown option '--bogus' (try 'qzvaudio play --help')\n"},
    {"OptionOfAnotherCommand", {"record", "-n", "5", "@x.wav"}, 2, "record: unknown option '-n'"},
    {"BadNumber",
     {"tone", "-r", "44k"},
     2,
     "tone: bad value '44k' for -r: expected a whole number from 1000 to 768000\n"},
    {"NegativeDuration", {"tone", "-d", "-1"}, 2, "tone: bad value '-1' for -d"},
    {"BadDepth",
     {"record", "-b", "12", "@x.wav"},
     2,
     "bad value '12' for -b: expected 8, 16, 24 or 32"},
    {"MissingValue", {"tone", "-f"}, 2, "tone: option '-f' needs a value\n"},
    {"OptionBeforeACommandThatTakesNone",
     {"-n", "5", "tone"},
     2,
     "qzvaudio: tone: unknown option '-n' (try 'qzvaudio tone --help')\n"},
    {"OptionsWithoutACommand",
     {"-D", "virtual"},
     2,
     "qzvaudio: missing COMMAND after the options (try 'qzvaudio --help')\n"},
    {"UnknownFormat",
     {"record", "-f", "S20_LE", "@x.wav"},
     2,
     "record: bad value 'S20_LE' for -f: expected U8, S8, S16_LE, S16_BE, S24_3LE, S24_3BE, "
     "S32_LE, S32_BE, FLOAT_LE, FLOAT_BE, FLOAT64_LE, FLOAT64_BE, cd or dat\n"},
    {"RecordFloatIntoAWavIsRefused",
     {"record", "-f", "FLOAT_LE", "-D", "virtual", "@rec.wav"},
     2,
     "record: -f FLOAT_LE is for raw output (a .raw name, -t raw or standard output)\n"},
    {"FormatForAWav",
     {"play", "-f", "cd", "@tone.wav"},
     2,
     "play: -f, -r, -c and -b describe raw input; add -t raw"},
    {"MissingOperand", {"record", "-d", "1"}, 2, "record: missing FILE operand\n"},
    {"TwoRecordFiles", {"record", "@a.wav", "@b.wav"}, 2, "record: one FILE only"},
    {"BadDevice",
     {"tone", "-D", "wav:"},
     2,
     "bad device 'wav:': expected default, virtual[:DELAY_MS], wav:PATH or a name (qzvaudio -L "
     "lists them)"},
    {"FastWithoutFile", {"play", "--fast", "@tone.wav"}, 2, "play: --fast needs -D wav:PATH"},
    {"ToneAboveNyquist", {"tone", "-r", "8000", "-f", "4000"}, 2, "below half the rate"},
    {"LoopOnAFile",
     {"loop", "-D", "wav:@tone.wav"},
     2,
     "loop: needs a device that plays and captures"},
    {"RateForAWav",
     {"play", "-r", "8000", "@tone.wav"},
     2,
     "-r, -c and -b describe raw input; add -t raw"},
    // runtime failures
    // FLAC and AIFF are finished in their header, which a pipe cannot go back to
    {"RecordFlacToAPipeIsRefused",
     {"record", "-t", "flac", "-d", "0.1", "-D", "virtual", "-"},
     1,
     "qzvaudio: standard output: FLAC is finished in its header, which a pipe or device cannot "
     "go back to; write a file, or use -t wav, au, ogg or raw\n"},
    {"RecordAiffToADeviceIsRefused",
     {"record", "-d", "0.1", "-D", "virtual", "-t", "aiff", "/dev/null"},
     1,
     "/dev/null: AIFF is finished in its header"},
    {"RecordRefuses32BitFlac",
     {"record", "-b", "32", "-d", "0.1", "-D", "virtual", "@rec.flac"},
     1,
     "rec.flac: FLAC holds samples of at most 24 bits, not 32\n"},
    {"PlayOnANameThatIsNotThere",  // no card 99 on any machine
     {"play", "@tone.wav", "-D", "plughw:99,0"},
     1,
     "qzvaudio: plughw:99,0: no output device of that name, or it does not answer (qzvaudio -L "
     "lists the names)\n",
     {"HOME=@"}},
    {"ToneOnANameIsNoCable",
     {"tone", "-D", "nowhere"},
     1,
     "nowhere: no output device of that name"},
    {"CorruptWav",
     {"play", "@corrupt.wav", "-D", "virtual"},
     1,
     "corrupt.wav: not a sound file of a known type (-t raw plays headerless PCM)\n"},
    {"DirectoryForAFile", {"play", "@", "-D", "virtual"}, 1, "/: Is a directory\n"},
    {"RecordIntoAMissingFolder",
     {"record", "-d", "0.1", "-D", "virtual", "@no/rec.wav"},
     1,
     "/no/rec.wav: No such file or directory\n"},
    {"PlayWithoutADefaultDeviceFails",
     {"play", "@tone.wav"},
     1,
     "qzvaudio: default device: no output device; -D virtual uses the virtual cable\n",
     {kNoAlsaDevice, kNoServer}},
    // headers that ask for what no device takes
    {"RecordFromAHeaderOfAHugeRate",
     {"record", "-D", "wav:@huge.wav", "@rec.wav"},
     1,
     "huge.wav: the header says 2147483000 Hz, 2 channels; qzvaudio takes 1 to 768000 Hz and 1 "
     "to 8 channels\n"},
    {"RecordFromAHeaderOfTooManyChannels",
     {"record", "-D", "wav:@wide.wav", "@rec.wav"},
     1,
     "wide.wav: the header says 44100 Hz, 200 channels;"},
    {"PlayAHeaderAboveTheHighestRate",
     {"play", "@high.wav", "-D", "virtual"},
     1,
     "high.wav: the header says 1000000 Hz, 2 channels;"},
    {"CorruptRecordingSource",
     {"record", "-D", "wav:@corrupt.wav", "@rec.wav"},
     1,
     "corrupt.wav: not a sound file of a known type"},
    {"RecordingSourceOfAnotherRate",
     {"record", "-r", "8000", "-D", "wav:@tone.wav", "@rec.wav"},
     1,
     "holds 44100 Hz 16-bit stereo; it cannot be captured as 8000 Hz 16-bit stereo"},
    {"ToneKeepsAnExistingFile",
     {"tone", "-D", "wav:@exists.wav", "--fast"},
     1,
     "exists.wav: exists"},
};

// Plays standard input into out.wav, which then holds exactly data in format; out is a part
// of standard output. Standard input is data, or a file of the run's directory when named.
struct PlaysInput {
    std::string name;
    std::vector<std::string> args;  // before "-D wav:@out.wav --fast"
    PcmFormat format;
    std::string data;
    std::string out = {};
    std::string inputFile = {};
};

const PlaysInput kPlaysInput[] = {
    // a headered file on a pipe
    {"PlayFlacFromAPipe",
     {"play", "-"},
     kCd,
     kTone,
     "standard input: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo",
     "tone.flac"},
    {"PlayWavFromAPipe", {"play", "-"}, kCd, kTone, "", "tone.wav"},
    {"PlayAuFromAPipe",
     {"play", "-"},
     kCd,
     kTone,
     "standard input: 88200 bytes, 0.500 s",
     "tone.au"},
    {"PlayAiffFromAPipe", {"play", "-"}, kCd, kTone, "", "tone.aiff"},
    // raw data, and aplay's format names for it: -f sets the depth, cd and dat the rate and
    // channels too
    {"PlayRaw8BitMonoFromStdin",
     {"play", "-t", "raw", "-r", "8000", "-c", "1", "-b", "8", "-"},
     PcmFormat{1, 8000, 8},
     pattern(4000),
     "standard input: 4000 bytes, 0.500 s, 8000 Hz 8-bit mono"},
    {"PlayRaw24BitStereoFromStdin",
     {"play", "--type=raw", "--rate=48000", "--channels=2", "--bits=24", "-"},
     PcmFormat{2, 48000, 24},
     pattern(6 * 9000)},
    {"PlayRawFormatU8",
     {"play", "-t", "raw", "-f", "U8", "-r", "8000", "-c", "1", "-"},
     PcmFormat{1, 8000, 8},
     pattern(4000),
     "standard input: 4000 bytes, 0.500 s, 8000 Hz 8-bit mono"},
    {"PlayRawFormatS16_LE",
     {"play", "-t", "raw", "-b", "8", "-f", "S16_LE", "-r", "8000", "-c", "1", "-"},
     PcmFormat{1, 8000, 16},
     pattern(8000)},
    {"PlayRawFormatS24_3LE",
     {"play", "-t", "raw", "--format=S24_3LE", "-r", "8000", "-"},
     PcmFormat{2, 8000, 24},
     pattern(6 * 4000)},
    {"PlayRawFormatS32_LEInLowerCase",
     {"play", "-t", "raw", "-fs32_le", "-r", "8000", "-c", "1", "-"},
     PcmFormat{1, 8000, 32},
     pattern(4 * 4000)},
    {"PlayRawFormatCd",
     {"play", "-t", "raw", "-r", "8000", "-c", "1", "-b", "8", "-f", "cd", "-"},
     kCd,
     kTone},
};

// Records tone.wav into file, which is then of type (the name's ending, or -t) and holds
// the tone.
struct RecordsAs {
    std::string name;
    std::vector<std::string> options;  // before "-D wav:@tone.wav @file"
    std::string file;
    int type;
    std::string out = {};
};

const RecordsAs kRecordsAs[] = {
    {"RecordFlacByItsName", {}, "rec.flac", SF_FORMAT_FLAC, "rec.flac: 88200 bytes, 0.500 s"},
    {"RecordOggByItsName", {}, "rec.OGG", SF_FORMAT_OGG},
    {"RecordAiffByItsName", {}, "rec.aiff", SF_FORMAT_AIFF},  // big-endian: the samples
    {"RecordTheTypeMinusTNames", {"-t", "au"}, "rec.wav", SF_FORMAT_AU},
    {"RecordAWavWithoutAnEnding", {}, "take", SF_FORMAT_WAV},
};

// What writers put on a pipe, whose header cannot know the length: a mark for "unknown"
// (sox: 0x7FFFF000 bytes in a WAV, 0x7F000000 in an AIFF; arecord: 0x80000000). Each is a
// stream, which plays to its end: 0.3 s, 13230 frames.
struct WriterPipe {
    std::string name;
    std::string writer;
};

std::vector<WriterPipe> writerPipes() {
    std::vector<WriterPipe> pipes;
    for (const char* type : {"wav", "aiff"}) {
        for (int bits : {8, 16, 24, 32}) {
            for (int channels : {1, 2, 6}) {
                std::string name = std::string("Sox") + char(std::toupper(type[0])) + (type + 1) +
                                   std::to_string(bits) + "Bit" + std::to_string(channels) +
                                   "ChannelsOnAPipe";
                pipes.push_back({name, "sox -n -r 44100 -b " + std::to_string(bits) + " -c " +
                                           std::to_string(channels) + " -t " + type +
                                           " - synth 0.3 sine 440"});
            }
        }
    }
    pipes.push_back({"SoxFloatWavOnAPipe",
                     "sox -n -r 44100 -e floating-point -b 32 -c 2 -t wav - synth 0.3 sine 440"});
    // arecord from ALSA's null device, which captures as fast as it is read: the header, and
    // 13230 frames of it
    for (auto [format, channels, frameBytes] :
         {std::tuple{"U8", 1, 1}, std::tuple{"S16_LE", 2, 4}, std::tuple{"S24_3LE", 6, 18}}) {
        pipes.push_back(
            {std::string("Arecord") + format + "On" + std::to_string(channels) + "ChannelsOnAPipe",
             std::string("arecord -q -D null -t wav -r 44100 -f ") + format + " -c " +
                 std::to_string(channels) + " - | head -c " +
                 std::to_string(44 + 13230 * frameBytes)});
    }
    // the tool itself, recording with no -d: its header cannot know the length either
    pipes.push_back({"QzvaudioRecordOnAPipe", std::string(QZV_TOOL_PATH) +
                                                  " record -q -D virtual - | head -c " +
                                                  std::to_string(44 + 13230 * 4)});
    return pipes;
}

std::vector<Case> allCases() {
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    for (const Says& s : kSays) {
        cases.push_back({s.name, s.args, 0, s.out, "", "", nullptr});
    }
    for (const Refused& r : kRefused) {
        cases.push_back({r.name, r.args, r.status, "", r.err, "", noStdout, r.env});
    }
    for (const PlaysInput& p : kPlaysInput) {
        std::vector<std::string> args = p.args;
        args.insert(args.end(), {"-D", "wav:@out.wav", "--fast"});
        cases.push_back({p.name,
                         args,
                         0,
                         p.out,
                         "",
                         p.inputFile.empty() ? p.data : "",
                         holds("out.wav", p.format, p.data),
                         {},
                         p.inputFile});
    }
    for (const RecordsAs& r : kRecordsAs) {
        std::vector<std::string> args = {"record"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {"-D", "wav:@tone.wav", "@" + r.file});
        cases.push_back({r.name, args, 0, r.out, "", "", holdsToneAs(r.file, r.type)});
    }
    for (const WriterPipe& w : writerPipes()) {
        cases.push_back({w.name,
                         {"play", "-", "-D", "wav:@out.wav", "--fast"},
                         0,
                         "",
                         "",
                         "",
                         [](const ToolRun& run) {
                             EXPECT_EQ(run.result.err, "");
                             EXPECT_EQ(readWav(run.path("out.wav")).frames, 13230);
                         },
                         {},
                         {},
                         w.writer});
    }
    return cases;
}

// Gives every case its own directory with the full set of input files, built anew each time. Cases
// may therefore overwrite files, run in any order or run alone, at the price of writing the files
// for rows that do not use them.
class ToolCommand : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so this has to be a writable array and not a
        // pointer to a literal. A fatal failure here keeps the test body from running.
        char name[] = "/tmp/qzvaudio-tool-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        run_.dir = name;
        writeWav(run_.path("tone.wav"), kCd, kTone);
        writeWav(run_.path("tone.flac"), kCd, kTone, SF_FORMAT_FLAC);
        writeWav(run_.path("tone.ogg"), kCd, kTone, SF_FORMAT_OGG);
        writeWav(run_.path("tone.au"), kCd, kTone, SF_FORMAT_AU);
        writeWav(run_.path("tone.aiff"), kCd, kTone, SF_FORMAT_AIFF);
        // Holds the tone so that a case can tell a file left alone (the same bytes) from one
        // overwritten, which for 0.1 s of recording has 4410 frames.
        writeWav(run_.path("exists.wav"), kCd, kTone);
        // The type is a plain WAV, so the 24-bit bytes go in raw; the encoder's path in writeWav()
        // would take them for 16-bit samples.
        writeWav(run_.path("tone24.wav"), PcmFormat{2, 44100, 24}, sine({2, 44100, 24}, 0.5, 1000));
        std::ofstream(run_.path("corrupt.wav"), std::ios::binary)
            << "RIFF\x24\x10\0\0WAVEjunkjunkjunkjunk" << pattern(3000);
        writeWav(run_.path("tone-f32.wav"), kCd, kTone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        writeWav(run_.path("tone-f64.wav"), kCd, kTone, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
        writeTwoOne(run_.path("twoone.wav"));
        // Three headers outside the range the tool's message names, 1 to 768000 Hz and 1 to 8
        // channels: a rate just below 2^31, a rate only somewhat too high, and a channel count
        // that is too large at an ordinary rate.
        writeHeader(run_.path("huge.wav"), 2147483000, 2);
        writeHeader(run_.path("high.wav"), 1000000, 2);
        writeHeader(run_.path("wide.wav"), 44100, 200);
        // Opening the stream is enough: it leaves an empty file, the configuration that
        // kNoAlsaDevice points the tool to.
        std::ofstream(run_.path("alsa.conf"));
        // ALSA reads this file from the home directory, so it counts only for cases that set
        // HOME=@. The PCM plays into ALSA's null device and copies the bytes to named.raw, so no
        // sound card is needed. The hint is what puts the name and its description into the list
        // of names.
        std::ofstream(run_.path(".asoundrc"))
            << "pcm.qzvfile {\n  type file\n  slave.pcm \"null\"\n  file \""
            << run_.path("named.raw")
            << "\"\n  format \"raw\"\n  hint { show on description \"Writes what plays to a "
               "file\" }\n}\n";
    }
    void TearDown() override { fs::remove_all(run_.dir); }

    // Turns each "@" into the run's directory and a slash: "wav:@out.wav" becomes "wav:", the
    // directory and "/out.wav". A lone "@" becomes the directory itself, which the case
    // DirectoryForAFile relies on. An argument that needs a real "@" cannot be written in the
    // table.
    std::string expand(const std::string& arg) const {
        std::string out = arg;
        // The search resumes where the replacement starts. The directory's name has no "@" in it,
        // so the loop moves past it and ends.
        for (auto at = out.find('@'); at != std::string::npos; at = out.find('@', at)) {
            out.replace(at, 1, run_.dir + "/");
        }
        return out;
    }

    ToolRun run_;
};

TEST_P(ToolCommand, Runs) {
    const Case& c = GetParam();
    std::vector<std::string> args;
    for (const auto& a : c.args) {
        args.push_back(expand(a));
    }
    std::vector<std::string> env;
    for (const auto& e : c.env) {
        env.push_back(expand(e));
    }
    std::string input = c.input;
    if (!c.writer.empty()) {
        const std::string program = c.writer.substr(0, c.writer.find(' '));
        if (std::system(("command -v " + program + " >/dev/null").c_str()) != 0) {
            GTEST_SKIP() << program << " is not installed (.ci/install-deps.sh installs it)";
        }
        int status = -1;
        input += shellOutput(expand(c.writer), &status);
        ASSERT_EQ(status, 0) << c.writer;
    }
    if (!c.inputFile.empty()) {
        std::ifstream in(run_.path(c.inputFile), std::ios::binary);
        input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    run_.result = ToolRunner::run(args, input, env);
    const auto& r = run_.result;
    // Slowed down, what tone hears back may be off its frequency for the slowness alone: the
    // verdict is the plain build's, as for every other real-time judgement.
    const bool slowTone = !qzvtest::judgesRealTime() && !c.args.empty() && c.args[0] == "tone" &&
                          c.status == 0 && r.status == 1 &&
                          r.err.find("what came back is not the tone") != std::string::npos;
    if (!slowTone) {
        EXPECT_EQ(r.status, c.status) << "stdout: " << r.out << "\nstderr: " << r.err;
    }
    if (!c.out.empty()) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << "stdout: " << r.out;
    }
    if (!c.err.empty()) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr: " << r.err;
    }
    if (c.status != 0) {
        // A failure says so in one line.
        EXPECT_TRUE(c.args.empty() || std::count(r.err.begin(), r.err.end(), '\n') == 1) << r.err;
    }
    if (c.check) {
        c.check(run_);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ToolCommand, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.name; });

// Ctrl-C during a recording: the tool finishes the file, which holds all it captured.
TEST(ToolInterrupt, SigintDuringRecordLeavesAValidFile) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    std::string path = std::string(name) + "/rec.wav";
    ToolRunner tool({"record", "-r", "8000", "-c", "1", "-D", "virtual", path});
    // Wait (generously) until some audio has reached the file.
    struct stat st {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 44 bytes are the WAV header and 3200 are 0.2 s at 8000 Hz, 16-bit mono. Until the file
    // exists stat fails and st stays zero.
    while ((::stat(path.c_str(), &st) != 0 || st.st_size < 44 + 3200) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The loop also ends at its deadline, so this tells a tool that never got going from one that
    // is ready for the signal.
    ASSERT_GE(st.st_size, 44 + 3200);
    tool.signal(SIGINT);
    auto result = tool.finish();
    // ToolRunner reports 130 both for a tool that exits with 130 and for one the signal killed.
    // The word "interrupted" and the complete file below show that the tool ended in its own way.
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_NE(result.out.find("interrupted"), std::string::npos) << result.out;

    auto wav = readWav(path);
    EXPECT_EQ(wav.format, (PcmFormat{1, 8000, 16}));
    // At least the 3200 bytes waited for above, at 2 bytes a frame.
    EXPECT_GE(wav.frames, 1600);
    // Equality shuts out both a header still holding an early length and stray bytes after the
    // data.
    EXPECT_EQ(fs::file_size(path), 44 + wav.data.size()) << "the header covers the data exactly";
    EXPECT_EQ(figure(result.out, "rec.wav: ([0-9]+) bytes"), double(wav.data.size()));
    fs::remove_all(name);
}

// Ctrl-C during playback: what was still queued is dropped, and the summary counts only what
// the device took, here every byte that reached the file.
TEST(ToolInterrupt, SigintDuringPlayCountsWhatPlayed) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    // 3 s are 529200 bytes. The tool is run without --fast, so it plays at the pace of a real
    // device and is still busy when the signal comes.
    const std::string tone = sine(kCd, 3.0, 1000);
    writeWav(dir + "/long.wav", kCd, tone);
    const std::string out = dir + "/out.wav";
    ToolRunner tool({"play", dir + "/long.wav", "-D", "wav:" + out});
    struct stat st {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 88200 bytes are 0.5 s, one sixth of the tone, so there is sound in the file and much left to
    // drop.
    while ((::stat(out.c_str(), &st) != 0 || st.st_size < 44 + 88200) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(st.st_size, 44 + 88200);
    tool.signal(SIGINT);
    auto result = tool.finish();
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_NE(result.out.find(", interrupted\n"), std::string::npos) << result.out;

    auto wav = readWav(out);
    // If the tool had played to the end before the signal took effect, this would fail and the
    // checks after it would prove nothing about interruption.
    EXPECT_LT(wav.data.size(), tone.size());
    EXPECT_TRUE(wav.data == tone.substr(0, wav.data.size()));
    // The number printed has to be the number of bytes in the file, not what the tool had read or
    // queued.
    EXPECT_EQ(figure(result.out, "long.wav: ([0-9]+) bytes"), double(wav.data.size()))
        << result.out;
    fs::remove_all(dir);
}

// One rule for every type: a file that ends before its header says plays as far as it goes,
// says so in one line, and the exit status is 1.
struct Truncated {
    // The name of the test, so it follows the same rules as in kCases.
    std::string name;
    int type;
    // Works on the bytes of a complete file in memory. It may also alter the header and leave the
    // length as it was, as claimTwoToThe31Frames() does.
    std::function<void(std::string&)> cut;  // the file's bytes, made short
    std::string said;                       // what the warning says after "truncated: "
    // When set, the tool gets the bytes on standard input, where it cannot look up the size in
    // advance and can only notice the shortfall when the data ends.
    bool onAPipe = false;
    bool lossy = false;  // what played is the tone, not its bytes
};

void PrintTo(const Truncated& c, std::ostream* os) {
    *os << c.name;
}

void half(std::string& bytes) {
    // For the WAV, 44 + 88200 bytes become 44122, which leaves 44078 of audio, the number in the
    // table. On a pipe the tool counts whole frames: 44078 / 4 gives 11019.
    bytes.resize(bytes.size() / 2);
}

void threeQuarters(std::string& bytes) {
    bytes.resize(bytes.size() * 3 / 4);
}

// An AIFF whose COMM chunk claims 2^31 frames over a whole sound chunk.
void claimTwoToThe31Frames(std::string& bytes) {
    // After the chunk's name come 4 bytes of size and 2 of channel count, so the frame count
    // starts 10 bytes on.
    auto at = bytes.find("COMM");
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t frames = 1u << 31;
    for (int i = 0; i < 4; ++i) {
        // AIFF is big-endian, so the highest byte goes first: 80 00 00 00. The value is the first
        // that no longer fits a signed 32-bit integer.
        bytes[at + 10 + std::size_t(i)] = char(frames >> (24 - 8 * i));
    }
}

// Types that differ in how they tell their length, and so in what the warning can say: bytes of
// audio, frames, or only that reading failed or the end is missing. The texts are searched for
// within the warning, so a row can leave out a figure.
const Truncated kTruncated[] = {
    {"Wav", SF_FORMAT_WAV, half, "the header says 88200 bytes of audio, the file holds 44078"},
    {"WavOnAPipe", SF_FORMAT_WAV, half, "the header says 22050 frames, 11019 read", true},
    {"W64", SF_FORMAT_W64, half, "bytes of audio, the file holds"},
    {"Au", SF_FORMAT_AU, half, "the header says 88200 bytes of audio, the file holds"},
    {"Aiff", SF_FORMAT_AIFF, half, "bytes of audio, the file holds"},
    {"AiffOfTwoToThe31Frames", SF_FORMAT_AIFF, claimTwoToThe31Frames,
     "the header says 2147483648 frames, the file holds 22050"},
    {"Avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16, half, "the header says 22050 frames, the file holds"},
    {"Flac", SF_FORMAT_FLAC, half, "read error after "},
    {"Ogg", SF_FORMAT_OGG, threeQuarters, "its end is missing", false, true},
};

class ToolTruncated : public ::testing::TestWithParam<Truncated> {};

// Writes a whole file of the type, cuts it and plays what is left. Then, unless the case is a
// pipe, it records from the same cut file and expects the same kind of warning, and for the
// uncompressed types it checks that all the audio still there was used.
TEST_P(ToolTruncated, PlaysWhatIsThereAndSaysSo) {
    const Truncated& c = GetParam();
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    // Neither this name nor that of the cut file has an ending, so the tool has to know the type
    // by the content.
    writeWav(dir + "/whole", kCd, kTone, c.type);
    std::string bytes = fileBytes(dir + "/whole");
    c.cut(bytes);
    const std::string cut = dir + "/cut";
    std::ofstream(cut, std::ios::binary) << bytes;
    const std::string out = dir + "/out.wav";
    auto result = c.onAPipe ? ToolRunner::run({"play", "-", "-D", "wav:" + out, "--fast"}, bytes)
                            : ToolRunner::run({"play", cut, "-D", "wav:" + out, "--fast"});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string shown = c.onAPipe ? "standard input" : cut;
    // rfind with position 0 can match only at the very start, so the warning must be the first
    // thing on standard error.
    EXPECT_EQ(result.err.rfind("qzvaudio: " + shown + ": truncated: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("; played what is there\n"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    auto played = readWav(out);
    EXPECT_LE(played.data.size(), kTone.size());
    if (!c.lossy) {
        // compare() looks at as many bytes of the tone as were played, so this asks for a prefix.
        // Nothing played would pass too; the minimum size further down rules that out for the
        // uncompressed types.
        EXPECT_TRUE(kTone.compare(0, played.data.size(), played.data) == 0) << "a prefix";
    }
    if (!c.onAPipe) {
        // Recorded from (-D wav:), the file ends the recording where it ends, and says so.
        auto recorded = ToolRunner::run({"record", "-q", "-D", "wav:" + cut, dir + "/rec.wav"});
        EXPECT_EQ(recorded.status, 1) << recorded.err;
        EXPECT_EQ(recorded.err.rfind("qzvaudio: " + cut + ": truncated: ", 0), 0u) << recorded.err;
        EXPECT_NE(recorded.err.find("; recorded what is there\n"), std::string::npos)
            << recorded.err;
        auto rec = readWav(dir + "/rec.wav");
        // FLAC and Ogg are left out: for them the test asks only for the warning and the status,
        // not that playing and recording stop at the same sample.
        if (!c.lossy && c.type != SF_FORMAT_FLAC) {
            EXPECT_TRUE(rec.data == played.data)
                << rec.data.size() << " bytes, " << played.data.size() << " played";
        }
    }
    if (c.type != SF_FORMAT_FLAC && !c.lossy) {
        // Half of the tone is 44100 bytes, and the 200 allow for the header's share of the cut:
        // the WAV keeps 44078 bytes. The AIFF with the false frame count still holds all of its
        // sound and passes easily.
        EXPECT_GE(played.data.size(), kTone.size() / 2 - 200) << "all that is there";
        // What -d leaves out is no shortfall.
        auto shortened =
            ToolRunner::run({"play", "-y", "-d", "0.01", cut, "-D", "wav:" + out, "--fast"});
        // 0.01 s is 441 frames or 1764 bytes, far less than the cut file holds, so the tool never
        // meets the missing part and has nothing to report. -y is needed because the first run
        // already made out.wav.
        EXPECT_EQ(shortened.status, 0) << shortened.err;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Types, ToolTruncated, ::testing::ValuesIn(kTruncated),
                         [](const auto& info) { return info.param.name; });

// Raw input in aplay's other layouts (-f S16_BE, FLOAT_LE, ...): the tone written in each,
// played into a WAV, comes out as the tone's samples, in the depth the layout is carried in.
TEST(ToolRawLayouts, EveryFormatNamePlaysItsSamples) {
    struct Layout {
        const char* name;
        int format;
        std::uint32_t carried;  // the played WAV's depth
        double step;            // what may be lost: 0 for every sample exact
    };
    const Layout layouts[] = {
        {"S16_BE", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 16, 0},
        {"S24_3BE", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 24, 0},
        {"s32_be", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG, 32, 0},
        {"FLOAT_LE", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE, 32, 0},
        {"FLOAT_BE", SF_FORMAT_FLOAT | SF_ENDIAN_BIG, 32, 0},
        {"FLOAT64_LE", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE, 32, 0},
        {"FLOAT64_BE", SF_FORMAT_DOUBLE | SF_ENDIAN_BIG, 32, 0},
        {"S8", SF_FORMAT_PCM_S8, 8, 1.0 / 128},
    };
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    const std::vector<std::int32_t> tone = samplesOf(Wav{kCd, kTone, 0});
    for (const Layout& layout : layouts) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_RAW | layout.format;
        SNDFILE* file = sf_open((dir + "/in.raw").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
        sf_write_int(file, tone.data(), sf_count_t(tone.size()));
        sf_close(file);
        auto r = ToolRunner::run({"play", "-y", "-t", "raw", "-f", layout.name, dir + "/in.raw",
                                  "-D", "wav:" + dir + "/out.wav", "--fast"});
        ASSERT_EQ(r.status, 0) << layout.name << ": " << r.err;
        auto out = readWav(dir + "/out.wav");
        EXPECT_EQ(out.format, (PcmFormat{2, 44100, layout.carried})) << layout.name;
        auto played = samplesOf(out);
        ASSERT_EQ(played.size(), tone.size()) << layout.name;
        if (layout.step == 0) {
            EXPECT_TRUE(played == tone) << layout.name;
            continue;
        }
        for (std::size_t i = 0; i < tone.size(); ++i) {
            ASSERT_NEAR(PcmCodec::unit(played[i]), PcmCodec::unit(tone[i]), layout.step)
                << layout.name << " sample " << i;
        }
    }
    fs::remove_all(dir);
}

#define QZV_SKIP_WITHOUT_SOX()                                             \
    if (std::string(QZV_SOX).empty()) {                                    \
        GTEST_SKIP() << "no sox to read the recording back (Debian: sox)"; \
    }

// Every -f name records the tone at its level as another program reads it: float layouts
// hold full scale as 1.0 (they were written unscaled, 2^31 for full scale), and every
// integer layout its own full scale.
TEST(ToolRawLayouts, EveryFormatNameRecordsTheLevelSoxReads) {
    QZV_SKIP_WITHOUT_SOX();
    struct Layout {
        const char* name;
        const char* sox;  // how sox is told the recording's layout; "" for a WAV
        std::uint32_t rate;
    };
    const Layout layouts[] = {
        {"U8", "-e unsigned -b 8", 44100},
        {"S8", "-e signed -b 8", 44100},
        {"S16_LE", "-e signed -b 16 -L", 44100},
        {"S16_BE", "-e signed -b 16 -B", 44100},
        {"S24_3LE", "-e signed -b 24 -L", 44100},
        {"S24_3BE", "-e signed -b 24 -B", 44100},
        {"S32_LE", "-e signed -b 32 -L", 44100},
        {"S32_BE", "-e signed -b 32 -B", 44100},
        {"FLOAT_LE", "-e floating-point -b 32 -L", 44100},
        {"FLOAT_BE", "-e floating-point -b 32 -B", 44100},
        {"FLOAT64_LE", "-e floating-point -b 64 -L", 44100},
        {"FLOAT64_BE", "-e floating-point -b 64 -B", 44100},
        {"cd", "", 44100},
        {"dat", "", 48000},
    };
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    for (std::uint32_t rate : {44100u, 48000u}) {
        const PcmFormat format{2, rate, 16};
        writeWav(dir + "/tone" + std::to_string(rate) + ".wav", format, sine(format, 0.2, 1000));
    }
    for (const Layout& layout : layouts) {
        const bool raw = *layout.sox != '\0';
        const std::string rec = dir + (raw ? "/rec.raw" : "/rec.wav");
        auto r =
            ToolRunner::run({"record", "-y", "-q", "-f", layout.name, "-D",
                             "wav:" + dir + "/tone" + std::to_string(layout.rate) + ".wav", rec});
        ASSERT_EQ(r.status, 0) << layout.name << ": " << r.err;
        const std::string how = raw ? std::string("-t raw -r ") + std::to_string(layout.rate) +
                                          " -c 2 " + layout.sox + " "
                                    : "";
        int status = -1;
        const std::string stat =
            shellOutput(std::string(QZV_SOX) + " " + how + rec + " -n stat 2>&1", &status);
        ASSERT_EQ(status, 0) << layout.name << ": " << stat;
        EXPECT_NEAR(figure(stat, "Maximum amplitude: +([-0-9.]+)"), 0.5, 0.01)
            << layout.name << ": " << stat;
        EXPECT_NEAR(figure(stat, "Length \\(seconds\\): +([0-9.]+)"), 0.2, 0.001)
            << layout.name << ": " << stat;
    }
    fs::remove_all(dir);
}

// record - | play - and record - | aplay work as arecord | aplay does: a WAV goes through
// the pipe, and what plays is what was recorded.
TEST(ToolStreaming, RecordIntoAPipePlaysBack) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    writeWav(dir + "/tone.wav", kCd, kTone);
    const std::string tool = QZV_TOOL_PATH;
    int status = -1;
    const std::string said =
        shellOutput(tool + " record -q -D wav:" + dir + "/tone.wav - | " + tool +
                        " play - -D wav:" + dir + "/out.wav --fast 2>&1; echo \"exit $?\"",
                    &status);
    EXPECT_NE(said.find("standard input: 88200 bytes, 0.500 s, 44100 Hz 16-bit stereo"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
    EXPECT_TRUE(readWav(dir + "/out.wav").data == kTone);
    // aplay takes it as the WAV it is (raw, it played 44 s of noise at 8 kHz 8-bit mono).
    const std::string aplay = shellOutput(
        tool + " record -q -D wav:" + dir + "/tone.wav - | aplay -D null 2>&1; echo \"exit $?\"",
        &status);
    EXPECT_NE(aplay.find("Playing WAVE 'stdin' : Signed 16 bit Little Endian, Rate 44100 Hz, "
                         "Stereo\nexit 0"),
              std::string::npos)
        << aplay;
    fs::remove_all(dir);
}

// A reader that falls behind by more than the tool holds for it (10 s, and the pipe's 64 KiB)
// loses what did not fit, and is told so; what was written and what was dropped make up the
// recording.
TEST(ToolStreaming, RecordToAReaderTooFarBehindSaysWhatItDropped) {
    int status = -1;
    const std::string said =
        shellOutput("bash -c 'set -o pipefail; " + std::string(QZV_TOOL_PATH) +
                        " record -D virtual -d 12 - | (sleep 11; cat >/dev/null)' 2>&1",
                    &status);
    const double kept = figure(said, "standard output: ([0-9]+) bytes");
    const double dropped = figure(said, "the reader fell behind: ([0-9.]+) s dropped;");
    const bool told = said.find("qzvaudio: record: the reader fell behind: ") != std::string::npos;
    // Slowed down, the capture and the queue run at no real-time pace: whether and how much
    // is dropped says nothing there, only that a drop is told and fails the run.
    if (!qzvtest::judgesRealTime()) {
        EXPECT_EQ(status, told ? 1 : 0) << said;
        EXPECT_LE(kept / 176400, 12.0) << said;
        return;
    }
    EXPECT_EQ(status, 1) << said;
    EXPECT_GT(dropped, 0.0) << said;
    EXPECT_NEAR(kept / 176400 + dropped, 12.0, 0.001) << said;  // dropped is told in ms
    EXPECT_TRUE(told) << said;
}

// ALSA's null device captures as fast as it is read; the tool takes its silence at the
// format's rate, as a device that keeps time (it waited 6 s, wrote nothing and exited 1).
TEST(ToolNamedDevice, NullDeviceCapturesSilenceAtTheFormatsRate) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string path = std::string(name) + "/rec.wav";
    const auto start = std::chrono::steady_clock::now();
    auto r = ToolRunner::run({"record", "-d", "2", "-D", "null", path});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rec.wav: 352800 bytes, 2.000 s, 44100 Hz 16-bit stereo, peak -inf dBFS"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(readWav(path).data == std::string(352800, '\0'));
    EXPECT_GT(took, 1.8) << "no faster than real time";
    if (qzvtest::judgesRealTime()) {
        EXPECT_LT(took, 2.0 + 1.5);  // 1.94 s measured
    }
    // The device writes nothing into what it reads: 8-bit silence is 0x80 (it was 0, full
    // scale).
    auto eight = ToolRunner::run({"record", "-q", "-d", "0.2", "-r", "8000", "-c", "1", "-b", "8",
                                  "-t", "raw", "-D", "null", "-"});
    ASSERT_EQ(eight.status, 0) << eight.err;
    EXPECT_EQ(eight.out, std::string(1600, '\x80'));
    fs::remove_all(name);
}

// devices on a name that is nowhere: neither direction is there (an endpoint by a name is
// always there to ask; what counts is whether any open got an answer). devices reports on
// standard output only, its status saying the rest.
TEST(ToolNamedDevice, DevicesOnANameThatIsNotThereShowsNoDevice) {
    auto r = ToolRunner::run({"devices", "-D", "hw:99"});
    EXPECT_EQ(r.status, 1);
    // The whole output is compared: one line for each direction, in this order, and nothing else.
    EXPECT_EQ(r.out, "output: hw:99: no device\ninput: hw:99: no device\n");
}

// Standard input from a character device streams as a pipe does (it was taken for an empty
// file): raw PCM for as long as -d says, a headered type sniffed from its first bytes.
TEST(ToolStreaming, StandardInputFromACharacterDevice) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string out = std::string(name) + "/out.wav";
    // The third argument opens the device as the tool's own standard input, so no bytes pass
    // through the test. The device has no end; -d is what stops the run, after 0.25 s or 44100
    // bytes.
    ToolRunner raw({"play", "-t", "raw", "-d", "0.25", "-", "-D", "wav:" + out, "--fast"}, {},
                   "/dev/urandom");
    auto r = raw.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("standard input: 44100 bytes, 0.250 s"), std::string::npos) << r.out;
    // The input is random, so only its length can be checked.
    EXPECT_EQ(readWav(out).data.size(), 44100u);
    // Zeros match the start of no known type, so the tool must give up on an endless input instead
    // of reading on. -y is there because the first run left out.wav behind.
    ToolRunner headered({"play", "-", "-D", "wav:" + out, "-y", "--fast"}, {}, "/dev/zero");
    auto h = headered.finish();
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.err,
              "qzvaudio: standard input: not a sound file of a known type (-t raw plays "
              "headerless PCM)\n");
    fs::remove_all(name);
}

// -D wav:PATH on a target that takes nothing more says the system's word for it, and what
// the file kept: a full device, and a file size limit reached part way.
TEST(ToolWavDevice, FullTargetSaysTheSystemsErrorAndWhatTheFileHolds) {
    // Every write to /dev/full fails for lack of space, and /dev/zero never ends, so the failed
    // write is the only thing that can stop this run. The device file exists already, hence -y.
    auto full = ToolRunner::run({"play", "-y", "/dev/zero", "-t", "raw", "-D", "wav:/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "qzvaudio: /dev/full: No space left on device\n");
    EXPECT_EQ(full.out, "");

    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    writeWav(dir + "/tone.wav", kCd, kTone);
    const std::string out = dir + "/out.wav";
    // The limit the tool is started with: 10000 bytes past the header.
    struct rlimit limit {};
    // A limit passes to a child at the fork, and the constructor of ToolRunner forks. So the limit
    // is lowered just before it and put back straight after, before the test writes any file of
    // its own.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    // Only the soft limit changes. The hard one stays, so the old value can be restored without
    // special rights.
    small.rlim_cur = 44 + 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ToolRunner tool({"play", dir + "/tone.wav", "-D", "wav:" + out, "--fast"});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto cut = tool.finish();
    // Going past the limit also raises SIGXFSZ, which by default kills a process. Status 1 and the
    // message show that the tool survived it and saw the failed write.
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err.rfind("qzvaudio: " + out + ": File too large; the file holds only the ", 0),
              0u)
        << cut.err;
    auto wav = readWav(out);
    // The pattern is tied to the end of the text, so nothing may follow the message. The tolerance
    // is half a millisecond around the length of the data that readWav() finds.
    EXPECT_NEAR(figure(cut.err, "holds only the ([0-9.]+) s written before\n$"),
                double(wav.data.size()) / kCd.bytesPerSec(), 0.0005)
        << cut.err;
    // The file must be filled close to the limit: more than 8192 bytes of audio, and no more than
    // the 10000 that fit after the header.
    EXPECT_GT(wav.data.size(), 8192u);
    EXPECT_LE(wav.data.size(), 10000u);
    EXPECT_TRUE(kTone.compare(0, wav.data.size(), wav.data) == 0) << "what came first, intact";
    fs::remove_all(dir);
}

// A recording that reaches the file size limit (as a full disk) leaves a file of every type
// that reads to its end: its header says the length the tool reports, and what it holds is
// what was recorded. FLAC and Ogg stop while there is still room to finish them (FLAC was
// left with no length and its last frame cut, which sox read as lost sync).
struct FullFile {
    std::string name;
    std::string file;
    std::uint64_t limit;  // bytes
    bool lossy = false;
};

void PrintTo(const FullFile& c, std::ostream* os) {
    *os << c.name;
}

const FullFile kFullFiles[] = {
    {"Wav", "rec.wav", 64 << 10},    {"Raw", "rec.raw", 64 << 10},
    {"Aiff", "rec.aiff", 64 << 10},  {"Au", "rec.au", 64 << 10},
    {"Flac", "rec.flac", 160 << 10}, {"Ogg", "rec.ogg", 40 << 10, true},
};

class ToolFullFile : public ::testing::TestWithParam<FullFile> {};

TEST_P(ToolFullFile, IsWholeAsFarAsItGoes) {
    const FullFile& c = GetParam();
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    // Two seconds of white noise at half scale, which no encoder packs much.
    std::string noise(2 * kCd.bytesPerSec(), '\0');
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < noise.size(); i += 2) {
        seed = seed * 1664525u + 1013904223u;
        const auto v = static_cast<std::int16_t>(static_cast<std::int32_t>(seed) >> 17);
        std::memcpy(&noise[i], &v, 2);
    }
    writeWav(dir + "/noise.wav", kCd, noise);
    const std::string path = dir + "/" + c.file;
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ToolRunner tool({"record", "-D", "wav:" + dir + "/noise.wav", path});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto r = tool.finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("qzvaudio: " + path + ": File too large; the file holds only the ", 0),
              0u)
        << r.err;
    const double said = figure(r.err, "holds only the ([0-9.]+) s written before\n$");
    EXPECT_GT(said, 0.1) << r.err;

    std::string held;
    if (c.file == "rec.raw") {
        held = fileBytes(path);
    } else {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(std::size_t(info.frames) * 2);
        EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
        sf_close(file);
        held.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    }
    EXPECT_NEAR(double(held.size()) / kCd.bytesPerSec(), said, 0.0005) << r.err;
    if (!c.lossy) {
        EXPECT_TRUE(noise.compare(0, held.size(), held) == 0) << "what was recorded, intact";
    }
    if (!std::string(QZV_SOX).empty() && c.file != "rec.raw") {
        int status = -1;
        const std::string stat =
            shellOutput(std::string(QZV_SOX) + " " + path + " -n stat 2>&1", &status);
        EXPECT_EQ(status, 0) << stat;
        EXPECT_EQ(stat.find("FAIL"), std::string::npos) << stat;
        EXPECT_NEAR(figure(stat, "Length \\(seconds\\): +([0-9.]+)"), said, 0.0005) << stat;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Types, ToolFullFile, ::testing::ValuesIn(kFullFiles),
                         [](const auto& info) { return info.param.name; });

// A headered file on a pipe plays as it comes: the first half reaches the device while the
// writer still holds back the rest.
TEST(ToolStreaming, HeaderedPipePlaysBeforeItsEnd) {
    // Container types whose header comes first and so can be played before the end of the stream
    // is known.
    for (int type : {SF_FORMAT_WAV, SF_FORMAT_AU, SF_FORMAT_AIFF, SF_FORMAT_W64}) {
        char name[] = "/tmp/qzvaudio-tool-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        const std::string dir = name;
        const std::string tone = sine(kCd, 1.0, 1000);
        writeWav(dir + "/in", kCd, tone, type);
        const std::string bytes = fileBytes(dir + "/in");
        const std::string out = dir + "/out.wav";
        ToolRunner tool({"play", "-", "-D", "wav:" + out, "--fast"});
        // Three quarters of the file are about 132300 bytes of audio, and the loop below waits for
        // 88200 of them. The gap leaves room for what the tool holds in its buffers.
        tool.write(bytes.substr(0, bytes.size() * 3 / 4));
        struct stat st {};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((::stat(out.c_str(), &st) != 0 || st.st_size < 44 + 88200) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An EXPECT and not an ASSERT, so the rest is still sent and the directory removed, and
        // the other types get their turn.
        EXPECT_GE(st.st_size, 44 + 88200) << "type " << std::hex << type;
        tool.write(bytes.substr(bytes.size() * 3 / 4));
        // finish() has no input to add, so it closes the pipe, and that tells the tool the stream
        // has ended.
        auto result = tool.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(readWav(out).data == tone) << "type " << std::hex << type;
        fs::remove_all(dir);
    }
}

// A header and 256 MiB of audio on a pipe are played through, not held: what was read whole
// grew to the size of the stream.
TEST(ToolStreaming, LongHeaderedPipeHoldsLittleMemory) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    // An empty sound gives just the header, which the test then changes to promise more than any
    // file it has to build.
    writeWav(dir + "/head.wav", kCd, "");
    std::string header = fileBytes(dir + "/head.wav");
    const std::uint32_t size = 256u << 20;
    for (int i = 0; i < 4; ++i) {
        // Bytes 40 to 43 of the 44-byte header, lowest first: 268435456 is 0x10000000 and goes in
        // as 00 00 00 10. The number must match what is sent below, or the tool would see a
        // truncated stream.
        header[40 + i] = char(size >> (8 * i));  // the data chunk's length
    }
    ToolRunner tool({"play", "-y", "-", "-D", "wav:/dev/null", "--fast"});
    tool.write(header);
    const std::string block(1 << 20, '\0');
    // 256 blocks of 1 MiB, each handed over before the next, so the test does not hold the stream
    // in memory either.
    for (std::uint32_t i = 0; i < size / block.size(); ++i) {
        tool.write(block);
    }
    auto result = tool.finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("standard input: 268435456 bytes"), std::string::npos) << result.out;
    // The figure is in KiB, so the bar is 64 MiB, a quarter of the stream. A tool that kept all
    // the audio would need at least 256 MiB.
    EXPECT_LT(result.maxResidentKb, 64 * 1024);
    fs::remove_all(dir);
}

// On a terminal the status line is redrawn in place, with the time and the levels; -q
// leaves only the summary.
TEST(ToolTerminal, StatusLineOnATerminalOnly) {
    auto shown = ToolRunner::runOnTerminal({"tone", "-d", "0.6", "-D", "virtual"});
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("/ 0:00.6  heard "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" dBFS  underruns 0  restarts 0\033[K"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("\r\033[Ktone: 440.0 Hz"), std::string::npos)
        << "erased before the summary";

    // play names the file playing.
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    for (const char* file : {"/first.wav", "/second.wav"}) {
        writeWav(dir + file, kCd, sine(kCd, 0.4, 440));
    }
    auto files = ToolRunner::runOnTerminal(
        {"play", dir + "/first.wav", dir + "/second.wav", "-D", "virtual"});
    EXPECT_EQ(files.status, 0) << files.out;
    EXPECT_NE(files.out.find("\rfirst.wav  0:00."), std::string::npos) << files.out;
    EXPECT_NE(files.out.find("\rsecond.wav  0:00."), std::string::npos) << files.out;
    fs::remove_all(dir);

    auto quiet = ToolRunner::runOnTerminal({"tone", "-q", "-d", "0.3", "-D", "virtual"});
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("\033[K"), std::string::npos) << quiet.out;
}

}  // namespace
