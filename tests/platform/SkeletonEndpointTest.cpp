// The skeleton endpoint that new endpoints are copied from plays through the library: every
// block comes back, so the ring never fills however much is pushed, and every byte arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "endpoints/EndpointControl.h"
#include "qzvaudio.h"
#include "skeleton/SkeletonOutputEndpoint.h"

namespace {

TEST(SkeletonEndpoint, TakesEveryBlockTheLibraryPlays) {
    auto endpoint = std::make_shared<platform::SkeletonOutputEndpoint>();
    platform::setDefaultOutput(endpoint);
    QZVAudioPlay* play = QZVAudioPlay_create();
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);

    // Far more than the ring holds: the pushes go through only while blocks keep coming back.
    const std::vector<char> piece(4096, 1);
    const int pieces = 64;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int queued = 0;
    while (queued < pieces && std::chrono::steady_clock::now() < deadline) {
        if (QZVAudioPlay_playData(play, piece.data(), 4096) == 4096) {
            ++queued;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(queued, pieces);
    while (endpoint->bytesTaken() < 4096u * pieces && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(endpoint->bytesTaken(), 4096u * pieces);

    EXPECT_EQ(QZVAudioPlay_deinit(play), 0);
    EXPECT_EQ(QZVAudioPlay_destroy(play), 0);
    platform::setDefaultOutput(nullptr);
}

}  // namespace
