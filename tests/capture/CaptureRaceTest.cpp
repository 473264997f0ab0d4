// Deliveries in flight while other threads deinit, re-init and destroy: every callback must
// see the user data stored with it, and none may come after deinit or destroy has returned.
// Meant for the tsan preset as much as for the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qzvaudio.h"

#include "winapi/KernelControl.h"
#include "testing/OpenObjects.h"
#include "support/OwnedHandle.h"
#include "virtual/VirtualInput.h"

namespace {

struct Context {
    int kind;                      // which callback it belongs to
    std::atomic<bool> live{true};  // false once deinit or destroy has returned
    std::atomic<int> calls{0};
};

std::atomic<int> gMismatches{0};
std::atomic<int> gLateCalls{0};

template <int Kind>
void checkingCallback(void* userData, const void*, std::uint32_t) {
    auto* context = static_cast<Context*>(userData);
    if (context == nullptr || context->kind != Kind) {
        gMismatches.fetch_add(1);
        return;
    }
    if (!context->live.load()) {
        gLateCalls.fetch_add(1);
    }
    context->calls.fetch_add(1);
}

bool awaitCalls(const Context& context, int calls) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (context.calls.load() < calls) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(CaptureRace, DeliveriesRacingDeinitAndDestroyKeepTheirUserData) {
    auto input = platform::VirtualInput::install();
    std::atomic<bool> feeding{true};
    // Captures as fast as it can, so a delivery is nearly always in flight.
    std::thread feeder([&] {
        while (feeding.load()) {
            input->capture(1600);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 40; ++round) {
        Context first;
        first.kind = 1;
        Context second;
        second.kind = 2;
        qzvtest::OwnedCapture owned = qzvtest::createCapture();  // after what its callbacks use
        QZVAudioCapture* const handle = owned.get();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(QZVAudioCapture_init(handle, 2, 48000, 16, checkingCallback<1>, &first), 0);
        ASSERT_TRUE(awaitCalls(first, 2));
        // Re-init from another thread while deliveries go on.
        std::thread([&] {
            EXPECT_EQ(QZVAudioCapture_init(handle, 2, 48000, 16, checkingCallback<2>, &second), 0);
            first.live.store(false);
        }).join();
        ASSERT_TRUE(awaitCalls(second, 2));
        std::thread([&] {
            if (round % 2 == 0) {
                EXPECT_EQ(QZVAudioCapture_deinit(handle), 0);
                second.live.store(false);
                EXPECT_EQ(QZVAudioCapture_destroy(owned.release()), 0);
            } else {
                EXPECT_EQ(QZVAudioPlay_destroy(owned.release()), 0);
                second.live.store(false);
            }
        }).join();
    }
    feeding.store(false);
    feeder.join();
    input->uninstall();
    EXPECT_EQ(gMismatches.load(), 0);
    EXPECT_EQ(gLateCalls.load(), 0);
    const auto open = platform::openObjects(*input);
    EXPECT_EQ(open.buffers + open.streams + open.captures + open.notifies, 0);
    EXPECT_EQ(open.threads + open.events, 0u);
}

}  // namespace
