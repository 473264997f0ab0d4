// The README's playback example, compiled from the README itself, run against a real-time
// virtual output: it must play its whole tone, unchanged and in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "endpoints/EndpointControl.h"
#include "testing/WaveOutCallLog.h"
#include "virtual/VirtualOutput.h"

extern "C" int qzv_readme_example(void);

namespace {

TEST(ReadmeExample, PlaysItsToneToTheDefaultOutput) {
    auto out = std::make_shared<platform::VirtualOutput>(platform::VirtualOutput::Clock::RealTime);
    const platform::WaveOutCallLog waveOut(*out);
    platform::setDefaultOutput(out);
    EXPECT_EQ(qzv_readme_example(), 0);
    platform::setDefaultOutput(nullptr);

    // It pushes 44,100 bytes and waits until they have been heard before its deinit: this
    // output has no buffer of its own, so every byte has played.
    const std::vector<std::uint8_t> played = out->played();
    ASSERT_EQ(played.size(), 44100u);
    ASSERT_EQ(waveOut.openFormats().size(), 1u);
    EXPECT_EQ(waveOut.openFormats()[0].bitsPerSample, 16u);
    for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
        std::int16_t sample;
        std::memcpy(&sample, &played[i], 2);
        const std::size_t n = i / 2;
        ASSERT_EQ(sample, (n / 200) % 2 ? 8000 : -8000) << "sample " << n;
    }
}

}  // namespace
