// The tone measurement the tool reports and the tool's tests rely on.
#include "analysis/ToneAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "files/PcmCodec.h"

namespace {

struct Tone {
    std::uint32_t rate;
    double hz;
    double seconds;
    double amplitude;
};

// Puts leadFrames of quiet before and after the tone, with the jitter running through all three
// parts. The sine's phase counts from the first sounding frame, so the tone starts at zero
// whatever the lead.
std::vector<std::int32_t> render(const Tone& t, double noise, std::size_t leadFrames) {
    // The fixed seed repeats the same noise on each run, so the tolerances below don't meet fresh
    // luck.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    auto frames = static_cast<std::size_t>(t.seconds * t.rate);
    std::vector<std::int32_t> out;
    for (std::size_t f = 0; f < leadFrames + frames + leadFrames; ++f) {
        bool on = f >= leadFrames && f < leadFrames + frames;
        double v =
            on ? t.amplitude * std::sin(2 * M_PI * t.hz * double(f - leadFrames) / t.rate) : 0;
        out.push_back(PcmCodec::fromUnit(v + jitter(random)));
    }
    return out;
}

TEST(ToneAnalyzer, MeasuresFrequencyAndExtentBetweenSilences) {
    const Tone tones[] = {{8000, 500, 0.25, 0.5},
                          {44100, 440, 1.0, 0.5},
                          {48000, 997, 0.5, 0.05},
                          {96000, 12345, 0.3, 0.9}};
    for (const auto& t : tones) {
        // Noise under the threshold neither starts the sound nor adds crossings.
        auto samples = render(t, 0.004, t.rate / 10);
        ToneAnalyzer tone(t.rate, 1);
        // The cut falls inside the tone: at 8000 Hz, 3600 samples split at 1800, with sound from
        // 800 to 2800. The measurement must carry over from one add to the next.
        tone.add(samples.data(), samples.size() / 2);  // in two pieces
        tone.add(samples.data() + samples.size() / 2, samples.size() - samples.size() / 2);
        EXPECT_NEAR(tone.frequency(), t.hz, t.hz * 1e-4) << t.rate << " Hz rate, " << t.hz << " Hz";
        EXPECT_NEAR(tone.soundSeconds(), t.seconds, 2.0 / t.hz) << t.hz;
        // The lead is a tenth of the rate, such as 4410 frames at 44100, hence 0.1 s.
        EXPECT_NEAR(tone.onsetSeconds(), 0.1, 1.0 / t.hz) << t.hz;
        EXPECT_NEAR(tone.soundRms(), t.amplitude / std::sqrt(2.0), 0.01) << t.hz;
    }
}

// A device away part way leaves a silence in what comes back: the tone is the sound on
// either side, not the silence between (a 6 s tone with 2 s away read 7.98 s at 329 Hz).
TEST(ToneAnalyzer, ASilenceWithinTheSoundIsLeftOut) {
    const Tone t{44100, 440, 1.0, 0.5};
    auto samples = render(t, 0.004, 0);
    // Half a second holds 220 whole periods of 440 Hz, so the cut lands where the sine crosses
    // zero. Counting the 2 s gap as sound would give 3 s and about 147 Hz.
    std::vector<std::int32_t> gapped(samples.begin(), samples.begin() + 22050);
    gapped.insert(gapped.end(), 2 * 44100, 0);
    gapped.insert(gapped.end(), samples.begin() + 22050, samples.end());
    ToneAnalyzer tone(44100, 1);
    tone.add(gapped.data(), gapped.size());
    EXPECT_NEAR(tone.frequency(), 440.0, 0.1);
    EXPECT_NEAR(tone.soundSeconds(), 1.0, 2.0 / 440);
    EXPECT_NEAR(tone.soundRms(), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(ToneAnalyzer, SilenceAndQuietNoiseHaveNoTone) {
    auto samples = render({48000, 1000, 0.5, 0.0}, 0.009, 0);
    ToneAnalyzer tone(48000, 1);
    tone.add(samples.data(), samples.size());
    EXPECT_FALSE(tone.heardSound());
    EXPECT_EQ(tone.frequency(), 0.0);
    EXPECT_EQ(tone.soundSeconds(), 0.0);
    // Zero would be a valid onset, for sound from the first frame, so -1 marks none.
    EXPECT_EQ(tone.onsetSeconds(), -1.0);
}

TEST(ToneAnalyzer, ReadsTheFirstChannelOnly) {
    auto left = render({44100, 300, 0.5, 0.5}, 0, 0);
    auto right = render({44100, 700, 0.5, 0.5}, 0, 0);
    std::vector<std::int32_t> stereo;
    for (std::size_t i = 0; i < left.size(); ++i) {
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    ToneAnalyzer tone(44100, 2);
    // The count is in frames, not values: 22050 here, for 44100 interleaved values.
    tone.add(stereo.data(), left.size());
    EXPECT_NEAR(tone.frequency(), 300.0, 0.05);
}

}  // namespace
