// Formats no device takes are refused by the stand-in and the virtual card as ALSA refuses
// them: negative arguments arrive wrapped to huge unsigned values, and must not open a
// 65,535-channel or 4,294,967,295 Hz stream anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "qzvaudio.h"

#include "capture/CaptureFixture.h"
#include "endpoints/EndpointControl.h"
#include "support/OwnedHandle.h"
#include "virtual/VirtualCable.h"
#include "virtual/VirtualOutput.h"

namespace {

using platform::PcmFormat;

constexpr platform::EndpointResult kOk = platform::EndpointResult::Ok;
constexpr platform::EndpointResult kBad = platform::EndpointResult::BadFormat;

struct Format {
    const char* name;
    std::int32_t channels, rate, bits;
    bool taken;   // whether a device that takes every sane format opens it as it is
    bool played;  // whether playback opens it: it asks for two of more channels, and tries a
                  // refused depth once more as 16-bit
};

const Format kFormats[] = {
    {"negative channels, 8-bit", -1, 44100, 8, false, false},
    {"negative channels, 16-bit", -2, 44100, 16, false, false},
    {"257 channels", 257, 8000, 8, false, true},
    {"no channels", 0, 44100, 16, false, false},
    {"negative rate", 1, -1, 16, false, false},
    {"no rate", 2, 0, 16, false, false},
    {"768,001 Hz", 1, 768001, 16, false, false},
    {"2^31 - 1 Hz", 1, 0x7FFFFFFF, 8, false, false},
    {"negative bits", 2, 44100, -8, false, true},
    {"40-bit", 1, 48000, 40, false, true},
    {"768,000 Hz 32-bit stereo", 2, 768000, 32, true, true},
    {"8000 Hz 8-bit mono", 1, 8000, 8, true, true},
};

void ignoreAudio(void*, const void*, std::uint32_t) {}

class FormatLimits : public captest::CaptureFixture {
  protected:
    void SetUp() override {
        captest::CaptureFixture::SetUp();
        out_ = std::make_shared<platform::VirtualOutput>();
        platform::setDefaultOutput(out_);
    }
    void TearDown() override {
        platform::setDefaultOutput(nullptr);
        captest::CaptureFixture::TearDown();
    }
    std::shared_ptr<platform::VirtualOutput> out_;
};

TEST_F(FormatLimits, PlaybackInitRefusesWhatNoDeviceTakes) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        qzvtest::OwnedPlay owned = qzvtest::createPlay();
        QZVAudioPlay* play = owned.get();
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(QZVAudioPlay_init(play, f.channels, f.rate, f.bits), f.played ? 0 : -1);
        EXPECT_EQ(out_->openStreams(), f.played ? 1 : 0);
        EXPECT_EQ(QZVAudioPlay_destroy(owned.release()), 0);
        EXPECT_EQ(out_->openStreams(), 0);
    }
}

TEST_F(FormatLimits, CaptureOpensNoStreamForWhatNoDeviceTakes) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        QZVAudioCapture* capture = QZVAudioCapture_create();
        ASSERT_NE(capture, nullptr);
        // 0 all the same: the watchdog keeps trying, and keeps being refused.
        EXPECT_EQ(QZVAudioCapture_init(capture, f.channels, f.rate, f.bits, ignoreAudio, nullptr),
                  0);
        EXPECT_EQ(input_->openStreams(), f.taken ? 1 : 0);
        fewestThreads_ = SIZE_MAX;  // counted for this format's capture alone
        passSilence(1000);
        // The silent second restarts the stream: judged once the restart's threads have left,
        // not while one of them waits between the release and the new open.
        ASSERT_TRUE(awaitWorkerWait());
        EXPECT_EQ(input_->openStreams(), f.taken ? 1 : 0);
        joiningWorker([&] { EXPECT_EQ(QZVAudioCapture_destroy(capture), 0); });
    }
}

// The virtual card refuses them itself, whoever opens it.
TEST(VirtualCardFormatLimits, EveryEndpointRefusesWhatNoDeviceTakes) {
    auto output = std::make_shared<platform::VirtualOutput>();
    auto input = platform::VirtualInput::install();
    input->uninstall();
    platform::VirtualCable cable;
    struct NoTarget : platform::CaptureTarget {
        void push(const std::uint8_t*, std::uint32_t) override {}
    } target;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        // As the stand-in hands them on: channels and bits in 16 bits, the rate in 32.
        const PcmFormat pcm{static_cast<std::uint16_t>(f.channels),
                            static_cast<std::uint32_t>(f.rate), static_cast<std::uint16_t>(f.bits)};
        std::unique_ptr<platform::OutputStream> played;
        std::unique_ptr<platform::InputStream> captured;
        EXPECT_EQ(output->open(pcm, &played), f.taken ? kOk : kBad);
        EXPECT_EQ(input->open(pcm, &target, &captured), f.taken ? kOk : kBad);
        played.reset();
        captured.reset();
        EXPECT_EQ(cable.output()->open(pcm, &played), f.taken ? kOk : kBad);
        played.reset();
        EXPECT_EQ(cable.input()->open(pcm, &target, &captured), f.taken ? kOk : kBad);
    }
}

}  // namespace
