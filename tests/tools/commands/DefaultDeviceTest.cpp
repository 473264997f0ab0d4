// The tool's commands in-process on a default device the test installs: what the tool sends
// when the library had to open the device with other samples than the file's.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "commands/CommandTable.h"
#include "commands/PlayCommand.h"
#include "endpoints/EndpointControl.h"
#include "testing/WaveOutCallLog.h"
#include "virtual/VirtualOutput.h"

namespace {

TEST(ToolOnDefaultDevice, A24BitFilePlaysAs16BitWhenTheDeviceTakesOnly16) {
    char dir[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/deep.wav";

    // 24-bit little-endian samples whose every byte differs.
    const std::size_t frames = 800;
    std::vector<std::uint8_t> deep(frames * 2 * 3);
    for (std::size_t i = 0; i < deep.size(); ++i) {
        deep[i] = static_cast<std::uint8_t>(i * 37 + i / 3);
    }
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_write_raw(file, deep.data(), static_cast<sf_count_t>(deep.size()));
    sf_close(file);

    auto output =
        std::make_shared<platform::VirtualOutput>(platform::VirtualOutput::Clock::RealTime);
    output->refuseBits(24);
    // The tool wraps the default device in its own endpoint: every endpoint's calls.
    const platform::WaveOutCallLog waveOut;
    platform::setDefaultOutput(output);
    const char* argv[] = {"qzvaudio", "play", "-q", path.c_str()};
    EXPECT_EQ(runPlay(Options::parse(4, argv, commandTable())), 0);
    platform::setDefaultOutput(nullptr);

    // What played is each sample's upper two bytes: 16-bit samples, not 24-bit bytes read
    // as 16-bit noise.
    std::vector<std::uint8_t> expected;
    for (std::size_t s = 0; s < frames * 2; ++s) {
        expected.push_back(deep[3 * s + 1]);
        expected.push_back(deep[3 * s + 2]);
    }
    EXPECT_EQ(output->played(), expected);
    ASSERT_FALSE(waveOut.openFormats().empty());
    EXPECT_EQ(waveOut.openFormats().back().bitsPerSample, 16u);
    std::filesystem::remove_all(dir);
}

}  // namespace
