// The qzvaudio command on the machine's real default device (a sound server whose default
// input is the monitor of its default output). Skips when no device answers.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceCheck.h"
#include "ToolRunner.h"
#include "analysis/ToneAnalyzer.h"
#include "files/PcmCodec.h"
#include "support/Slowdown.h"

namespace {

double figure(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        return std::nan("");
    }
    return std::stod(m[1]);
}

TEST(ToolOnSoundServer, ToneComesBackAtItsFrequencyAndLevel) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    auto r = ToolRunner::run({"tone", "-f", "440", "-d", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no fallback to the virtual cable";
    EXPECT_NE(r.out.find("on the default device"), std::string::npos) << r.out;
    EXPECT_NEAR(figure(r.out, "heard [0-9.]+ s, peak (-[0-9.]+) dBFS"), -6.0, 3.0) << r.out;
    if (qzvtest::judgesRealTime()) {  // two busy cores: 440.00 Hz, 1.000 s in 6 runs
        EXPECT_NEAR(figure(r.out, "dBFS, ([0-9.]+) Hz"), 440.0, 1.0) << r.out;
        EXPECT_NEAR(figure(r.out, "heard ([0-9.]+) s"), 1.0, 0.1) << r.out;
    }
}

// Which endpoint serves the default: the server, whose default sink and source are among the
// sinks and sources listed (-l and -L alike), and devices says so too.
TEST(ToolOnSoundServer, ListingsNameTheServerAndItsSinksAndSources) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    for (const char* list : {"-l", "-L"}) {
        SCOPED_TRACE(list);
        auto r = ToolRunner::run({list});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m,
                                      std::regex("^default: the sound server .+, sink (\\S+), "
                                                 "source (\\S+)\n")))
            << r.out;
        EXPECT_NE(r.out.find("\n    sink " + m[1].str()), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n    source " + m[2].str()), std::string::npos) << r.out;
    }
    auto d = ToolRunner::run({"devices"});
    EXPECT_NE(d.out.find("output: default (the sound server "), std::string::npos) << d.out;
}

// devices lists the high rates a sound server takes (it stopped at 96 kHz), and each plays
// and records.
TEST(ToolOnSoundServer, HighRatesThatDevicesListsPlayAndRecord) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    auto d = ToolRunner::run({"devices"});
    ASSERT_EQ(d.status, 0) << d.out;
    const auto input = d.out.find("\ninput: ");
    ASSERT_NE(input, std::string::npos) << d.out;
    const auto out = d.out.find("16-bit stereo ");
    const auto in = d.out.find("16-bit stereo ", input);
    ASSERT_NE(in, std::string::npos) << d.out;
    const std::string outRates = d.out.substr(out, d.out.find('\n', out) - out);
    const std::string inRates = d.out.substr(in, d.out.find('\n', in) - in);
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    for (int rate : {176400, 192000, 384000}) {
        const std::string r = std::to_string(rate);
        EXPECT_NE(outRates.find(" " + r), std::string::npos) << d.out;
        EXPECT_NE(inRates.find(" " + r), std::string::npos) << d.out;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open((dir + "/tone.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<short> samples(std::size_t(rate / 5) * 2, 8000);
        sf_write_short(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);
        auto play = ToolRunner::run({"play", "-q", dir + "/tone.wav"});
        EXPECT_EQ(play.status, 0) << r << ": " << play.err;
        auto record =
            ToolRunner::run({"record", "-q", "-y", "-d", "0.2", "-r", r, dir + "/rec.wav"});
        EXPECT_EQ(record.status, 0) << r << ": " << record.err;
        SF_INFO got{};
        file = sf_open((dir + "/rec.wav").c_str(), SFM_READ, &got);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(got.samplerate, rate);
        EXPECT_EQ(got.frames, rate / 5);
        sf_close(file);
    }
    std::filesystem::remove_all(dir);
}

// What comes back is not the tone (the sink muted: its monitor hears silence): tone says so
// and exits 1, so a script can check a device with -q (it exited 0 on silence).
TEST(ToolOnSoundServer, ToneThatDoesNotComeBackFails) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    if (std::system("pactl set-sink-mute @DEFAULT_SINK@ 1 2>/dev/null") != 0) {
        GTEST_SKIP() << "the sink does not mute (pactl, from pulseaudio-utils)";
    }
    auto r = ToolRunner::run({"tone", "-q", "-d", "0.5"});
    std::system("pactl set-sink-mute @DEFAULT_SINK@ 0");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "qzvaudio: tone: what came back is not the tone: heard silence\n");
}

TEST(ToolOnSoundServer, ToneIsRecordedBackByAnotherProcess) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    std::string path = std::string(name) + "/back.wav";
    ToolRunner record({"record", "-q", "-d", "3", "-r", "48000", "-c", "1", path});
    // Start the tone once the recording is under way.
    struct stat st {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((::stat(path.c_str(), &st) != 0 || st.st_size < 44 + 9600) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto tone = ToolRunner::run({"tone", "-q", "-f", "660", "-d", "1", "-r", "48000", "-c", "1"});
    EXPECT_EQ(tone.status, 0) << tone.err;
    auto rec = record.finish();
    ASSERT_EQ(rec.status, 0) << rec.err;

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 3 * 48000);
    std::vector<std::int32_t> samples(std::size_t(info.frames));
    sf_readf_int(file, samples.data(), info.frames);
    sf_close(file);
    ToneAnalyzer analyzer(48000, 1);
    analyzer.add(samples.data(), samples.size());
    EXPECT_GT(analyzer.soundSeconds(), 0.0) << "nothing of the tone was recorded";
    if (qzvtest::judgesRealTime()) {  // two busy cores: 660.16 Hz, 1.000 s in 6 runs
        EXPECT_NEAR(analyzer.frequency(), 660.0, 1.0);
        EXPECT_NEAR(analyzer.soundSeconds(), 1.0, 0.1);
    }
    std::filesystem::remove_all(name);
}

// play returns once its last sample has sounded, however long a block lasts at the format:
// never before the audio's own length, and not much after it (a wait guessed from the
// largest buffer took 1.3 s more at 8 kHz 8-bit mono).
TEST(ToolOnSoundServer, PlayEndsWithItsLastSample) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string path = std::string(name) + "/second.wav";
    struct Format {
        int rate, channels, subtype;
        int seconds = 1;
    };
    // An empty file ends at once: it waited out a device's buffer (2.3 s at 8 kHz 8-bit mono).
    for (Format f : {Format{8000, 1, SF_FORMAT_PCM_U8}, Format{8000, 1, SF_FORMAT_PCM_16},
                     Format{44100, 2, SF_FORMAT_PCM_16}, Format{8000, 1, SF_FORMAT_PCM_U8, 0}}) {
        SF_INFO info{};
        info.samplerate = f.rate;
        info.channels = f.channels;
        info.format = SF_FORMAT_WAV | f.subtype;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<short> samples(std::size_t(f.rate * f.channels * f.seconds), 8000);
        sf_write_short(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);

        const auto start = std::chrono::steady_clock::now();
        auto r = ToolRunner::run({"play", "-q", path});
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GE(took, f.seconds) << f.rate << " Hz, " << f.channels << " channels";
        // 0.2 s after the last sample, and the process's start and end on a busy machine.
        if (qzvtest::judgesRealTime()) {  // under TSan on two cores: 1.78 s
            EXPECT_LT(took, f.seconds + 0.2 + 0.3)
                << f.rate << " Hz, " << f.channels << " channels, " << f.seconds << " s";
        }
    }
    std::filesystem::remove_all(name);
}

// Files at different rates play one after the other with no more gap than reopening the
// device takes (24 to 36 ms measured; 0.28 s while the wait after a file was guessed).
TEST(ToolOnSoundServer, FilesAtTwoRatesPlayWithoutAGap) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    for (int rate : {8000, 44100}) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file =
            sf_open((dir + "/" + std::to_string(rate) + ".wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<short> samples(static_cast<std::size_t>(rate));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = short(16000 * std::sin(2 * M_PI * 440 * double(i) / rate));
        }
        sf_write_short(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);
    }
    const std::string path = dir + "/back.wav";
    ToolRunner record({"record", "-q", "-d", "3.5", "-r", "48000", "-c", "1", path});
    struct stat st {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((::stat(path.c_str(), &st) != 0 || st.st_size < 44 + 9600) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto play = ToolRunner::run({"play", "-q", dir + "/8000.wav", dir + "/44100.wav"});
    EXPECT_EQ(play.status, 0) << play.err;
    auto rec = record.finish();
    ASSERT_EQ(rec.status, 0) << rec.err;

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> samples(std::size_t(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    // The longest run of silence between the first sound and the last; a 440 Hz sine at
    // half scale stays below 500 for a few samples around each zero crossing only.
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 500) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last) << "nothing heard";
    std::size_t run = 0;
    std::size_t longest = 0;
    for (std::size_t i = first; i <= last; ++i) {
        run = std::abs(samples[i]) > 500 ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (qzvtest::judgesRealTime()) {  // a player slowed past real time leaves gaps of its own
        EXPECT_NEAR(double(last - first) / 48000, 2.0, 0.1);
        EXPECT_LT(double(longest) / 48000, 0.1) << "the gap between the files";
    }
    std::filesystem::remove_all(dir);
}

// Live input through a pipe, as a recorder makes it, plays without underruns: no more often
// than aplay's, run the same way on the same server (22 against aplay's 1 while the tool
// pushed each burst as it came; 0 and 1 with its start threshold, on two busy cores).
TEST(ToolOnSoundServer, LiveInputUnderrunsNoMoreThanAplay) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    if (std::system("command -v arecord >/dev/null && command -v aplay >/dev/null") != 0) {
        GTEST_SKIP() << "arecord and aplay are not installed (.ci/install-deps.sh installs them)";
    }
    auto underruns = [](const std::string& player, const std::string& pattern) {
        const std::string line =
            "timeout 3 arecord -q -f cd -t raw 2>/dev/null | " + player + " -t raw -f cd - 2>&1";
        std::FILE* out = ::popen(line.c_str(), "r");
        std::string text;
        char buffer[4096];
        for (std::size_t n;
             out != nullptr && (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
            text.append(buffer, n);
        }
        if (out != nullptr) {
            ::pclose(out);
        }
        std::size_t count = 0;
        for (auto at = text.find(pattern); at != std::string::npos;
             at = text.find(pattern, at + 1)) {
            ++count;
        }
        return std::make_pair(count, text);
    };
    const auto aplay = underruns("aplay", "underrun!!!");
    const auto tool = underruns(QZV_TOOL_PATH " play", "");
    const double counted = figure(tool.second, "underruns ([0-9]+)");
    ASSERT_FALSE(std::isnan(counted)) << tool.second;
    if (qzvtest::judgesRealTime()) {
        EXPECT_LE(counted, double(aplay.first) + 2) << tool.second << aplay.second;
    }
}

// -D takes ALSA's names as aplay does: the sound server's own PCM, both ways.
TEST(ToolOnSoundServer, ToneOnThePcmNamedPulseComesBack) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    auto r = ToolRunner::run({"tone", "-f", "440", "-d", "0.5", "-D", "pulse"});
    if (r.status == 1 && r.err.find("pulse: no output device") != std::string::npos) {
        GTEST_SKIP() << "no ALSA plugin for the sound server (Debian: libasound2-plugins)";
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("on pulse: played 88200 bytes"), std::string::npos) << r.out;
    if (qzvtest::judgesRealTime()) {
        EXPECT_NEAR(figure(r.out, "heard ([0-9.]+) s"), 0.5, 0.1) << r.out;
    }
}

// A reader of record - that falls behind for a while holds up no device: the tool keeps
// what it has not taken, every frame arrives, and the exit status is 0 (it said "input
// device lost, 1.7 s of audio lost" and exited 1 while the output held every frame).
TEST(ToolOnSoundServer, RecordToASlowReaderLosesNothing) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    struct Reader {
        const char* name;
        const char* command;  // reads standard input into $OUT
    };
    const Reader readers[] = {
        {"a reader that starts 2 s late", "sleep 2; cat > \"$OUT\""},
        {"a reader at 60 kB/s",  // a third of the rate
         "while n=$(dd bs=3000 count=1 iflag=fullblock status=none | tee -a \"$OUT\" | wc -c) "
         "&& [ \"$n\" -gt 0 ]; do sleep 0.05; done"},
    };
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    for (const Reader& reader : readers) {
        const std::string out = dir + "/out.wav";
        std::filesystem::remove(out);
        const std::string command = std::string("OUT=") + out + "; " + QZV_TOOL_PATH +
                                    " record -d 2 - 2>" + dir + "/said | (" + reader.command +
                                    "); exit ${PIPESTATUS[0]}";
        const int waited = std::system(("bash -c '" + command + "'").c_str());
        std::ifstream saidFile(dir + "/said");
        const std::string said((std::istreambuf_iterator<char>(saidFile)),
                               std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 0) << reader.name << ": " << said;
        EXPECT_EQ(said.find("lost"), std::string::npos) << reader.name << ": " << said;
        EXPECT_EQ(said.find("behind"), std::string::npos) << reader.name << ": " << said;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << reader.name;
        EXPECT_EQ(info.frames, 2 * 44100) << reader.name;
        sf_close(file);
    }
    std::filesystem::remove_all(dir);
}

TEST(ToolOnSoundServer, LatencyIsMeasured) {
    QZV_SKIP_WITHOUT_SOUND_DEVICE();
    auto r = ToolRunner::run({"latency", "-n", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    double median = figure(r.out, "median ([0-9.]+) ms");
    EXPECT_GT(median, 0.0) << r.out;
    if (qzvtest::judgesRealTime()) {
        EXPECT_LT(median, 2000.0) << r.out;
    }
    std::cout << r.out;
    RecordProperty("latency", r.out);
}

}  // namespace
