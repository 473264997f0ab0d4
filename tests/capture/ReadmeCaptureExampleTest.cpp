// The README's capture example, compiled from the README itself, run against a virtual input
// that captures in real time: it must see its second of audio arrive.
#include <gtest/gtest.h>

#include "virtual/VirtualInput.h"

extern "C" int qzv_readme_capture_example(void);

namespace {

TEST(ReadmeCaptureExample, CapturesFromTheDefaultInput) {
    auto input = platform::VirtualInput::install();
    input->startRealTime();
    EXPECT_EQ(qzv_readme_capture_example(), 0);
    input->stopRealTime();
    input->uninstall();
    EXPECT_EQ(input->opens(), 1);
    EXPECT_EQ(input->openStreams(), 0);
}

}  // namespace
