// A host that destroys its handles as the process exits, from an atexit handler or a static
// destructor, while the devices do not answer: each destroy leaves its call to the library's
// thread and returns, and the process ends, without waiting for the calls left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "qzvaudio.h"

#include "endpoints/EndpointControl.h"
#include "testing/StallSwitch.h"
#include "testing/StallingInput.h"
#include "testing/StallingOutput.h"
#include "virtual/VirtualInput.h"
#include "virtual/VirtualOutput.h"

namespace {

void QZVAUDIO_CALL dropChunk(void*, const void*, uint32_t) {}

QZVAudioPlay* gPlay = nullptr;
QZVAudioCapture* gCapture = nullptr;

void destroyBoth() {
    QZVAudioPlay_destroy(gPlay);
    QZVAudioCapture_destroy(gCapture);
}

// Destroys both handles as the process's static objects are destroyed.
struct DestroysAtExit {
    ~DestroysAtExit() { destroyBoth(); }
};

// A playing and a capturing handle on devices that then stop answering (they would again
// after 30 s, the stall switch's own deadline, long after this exits).
void openBothThenStall() {
    static std::shared_ptr<platform::StallSwitch> stall = std::make_shared<platform::StallSwitch>();
    static std::shared_ptr<platform::VirtualInput> input =
        platform::VirtualInput::install([]() -> std::uint32_t { return GetTickCount(); });
    platform::setDefaultOutput(std::make_shared<platform::StallingOutput>(
        std::make_shared<platform::VirtualOutput>(), stall));
    platform::setDefaultInput(std::make_shared<platform::StallingInput>(input, stall));
    gPlay = QZVAudioPlay_create();
    gCapture = QZVAudioCapture_create();
    if (QZVAudioPlay_init(gPlay, 2, 44100, 16) != 0 ||
        QZVAudioCapture_init(gCapture, 2, 44100, 16, dropChunk, nullptr) != 0) {
        std::_Exit(2);
    }
    stall->hold();
}

TEST(ExitWithCallsLeftDeathTest, DestroyingAtExitLeavesTheCallsAndTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*arrange)();
    };
    const Case cases[] = {
        {"from an atexit handler", [] { std::atexit(destroyBoth); }},
        {"from a static destructor", [] { static DestroysAtExit destroys; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EXIT(
            {
                openBothThenStall();
                c.arrange();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        // Inits take moments; each destroy leaves its call within its bound (a second at most),
        // where waiting for a call left behind would take the stall's 30 s.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begun);
        EXPECT_LT(took.count(), 10000) << "ms from the start to the child's exit";
    }
}

}  // namespace
