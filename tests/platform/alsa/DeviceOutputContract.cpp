// The waveOut contract (contract/WaveOutContractTest.cpp, unchanged) on the platform's own
// default output instead of the virtual cable: the sound server's stream, which takes its
// blocks itself, or with QZV_TEST_ENDPOINT=alsa ALSA's default PCM. Skipped without a device.
#include <gtest/gtest.h>

#include "DeviceCheck.h"

namespace {

class DeviceOutput : public ::testing::Environment {
  public:
    void SetUp() override { QZV_SKIP_WITHOUT_SOUND_DEVICE(); }
};

const ::testing::Environment* const gDevice = ::testing::AddGlobalTestEnvironment(new DeviceOutput);

}  // namespace
