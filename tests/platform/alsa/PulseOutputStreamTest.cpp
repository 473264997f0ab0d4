// The sound server's own output stream, on a server of the test's own that the test stops and
// lets go on as a busy machine would hold it up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "OwnServerTest.h"
#include "pulse/PulseOutputEndpoint.h"

namespace {

using namespace std::chrono_literals;
using platform::PcmFormat;

class PulseOutputStreamTest : public devicetest::OwnServerTest {};

// A reset flushes the stream and with it what the client knew of the server's timing; the
// answer comes a round trip later. A host asking how long its last block still sounds before
// then (a short sound on a busy server) waits for it rather than being told -1, which leaves
// it to guess at a device's buffer: 2.3 s at 8 kHz 8-bit mono.
TEST_F(PulseOutputStreamTest, WhatItHoldsIsToldOnceTheServerAnswersAfterAReset) {
    platform::PulseOutputEndpoint endpoint;
    std::unique_ptr<platform::OutputStream> out;
    ASSERT_EQ(endpoint.open(PcmFormat{1, 8000, 8}, &out), platform::EndpointResult::Ok);
    const std::vector<std::uint8_t> block(4096, 0x9f);
    ASSERT_TRUE(out->write(block.data(), 4096));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (out->framesBuffered() < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(out->framesBuffered(), 0) << "the server never said where the stream stands";

    // Replies the server sent before it stopped land first: one landing after the reset could
    // still stand for the timing the reset threw away.
    const auto stopAndReset = [&out] {
        server_->pause();
        std::this_thread::sleep_for(200ms);
        out->abort();
        out->resume();
    };
    stopAndReset();
    std::thread later([] {
        std::this_thread::sleep_for(300ms);
        server_->proceed();
    });
    const auto asked = std::chrono::steady_clock::now();
    const std::int64_t held = out->framesBuffered();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - asked;
    later.join();
    EXPECT_GE(held, 0) << "told it cannot say while the server's answer was on its way";
    EXPECT_GE(took.count(), 0.25) << "answered before the server could";

    // A server that does not answer at all: the wait is bounded, and then it cannot say.
    stopAndReset();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(out->framesBuffered(), -1);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - before;
    EXPECT_LT(waited.count(), 3.0) << "the wait for an answer must end by itself";
    server_->proceed();
}

}  // namespace
