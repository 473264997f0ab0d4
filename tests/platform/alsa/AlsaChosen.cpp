// A device test binary run with QZV_TEST_ENDPOINT=alsa plays and captures through ALSA's
// "default" PCM (a sound server's ALSA plugin, or a card) in place of the server's own
// protocol, which the platform chooses when a server answers: so the ALSA endpoints keep the
// coverage the tests through the exports give. A test's switch; the library reads nothing of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "endpoints/EndpointControl.h"

namespace {

class AlsaChosen : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* chosen = std::getenv("QZV_TEST_ENDPOINT");
        if (chosen != nullptr && std::strcmp(chosen, "alsa") == 0) {
            platform::setDefaultOutput(platform::namedOutput("default"));
            platform::setDefaultInput(platform::namedInput("default"));
        }
    }
    void TearDown() override {
        platform::setDefaultOutput(nullptr);
        platform::setDefaultInput(nullptr);
    }
};

const ::testing::Environment* const gChosen = ::testing::AddGlobalTestEnvironment(new AlsaChosen);

}  // namespace
