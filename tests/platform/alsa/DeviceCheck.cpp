#include "DeviceCheck.h"

#include "alsa/AlsaLib.h"
#include "alsa/AlsaPcm.h"

namespace devicetest {

namespace {

// alsa-lib keeps its parsed configuration for the life of the process; a leak checker would
// report it. Freeing it is the host's business, so the tests do it once they are done.
class AlsaConfigRelease : public ::testing::Environment {
  public:
    void TearDown() override { snd_config_update_free_global(); }
};

const ::testing::Environment* const gRelease =
    ::testing::AddGlobalTestEnvironment(new AlsaConfigRelease);

}  // namespace

bool soundDeviceAnswers() {
    return platform::AlsaPcm::present(platform::AlsaPcm::kDefaultDevice, SND_PCM_STREAM_PLAYBACK) &&
           platform::AlsaPcm::present(platform::AlsaPcm::kDefaultDevice, SND_PCM_STREAM_CAPTURE);
}

}  // namespace devicetest
