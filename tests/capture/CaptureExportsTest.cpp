#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "qzvaudio.h"

#include "CaptureFixture.h"
#include "support/OwnedHandle.h"
#include "winapi/KernelControl.h"

namespace {

using captest::PieceRecorder;

// Runs on the capture's worker thread while the test thread reads the same recorder, which is why
// the recorder takes a lock in its methods.
void recordCallback(void* userData, const void* data, std::uint32_t bytes) {
    static_cast<PieceRecorder*>(userData)->record(data, bytes);
}

class CaptureHandle : public captest::CaptureFixture {
  protected:
    // Destroying the handle joins the worker, whose timed wait ends only when the test clock
    // moves, hence joiningWorker. It has to come before the base TearDown, which expects no
    // threads, events or buffers to be left. A test that has already released the handle leaves
    // null here and skips the step.
    void TearDown() override {
        if (handle_.get() != nullptr) {
            joiningWorker([this] { EXPECT_EQ(QZVAudioCapture_destroy(handle_.release()), 0); });
        }
        captest::CaptureFixture::TearDown();
    }
    // Starts 8000 Hz mono 16-bit capture, which gives 1600-byte chunks in a 25600-byte buffer, and
    // returns once the worker is idle so that the first push is seen from a known state. A failed
    // ASSERT leaves only this helper, not the calling test.
    void initRecording() {
        ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, recordCallback, &recorder_), 0);
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    }

    // Built with the fixture object, so before SetUp installs the clock and the virtual input; the
    // device itself is not opened until init.
    qzvtest::OwnedCapture handle_ = qzvtest::createCapture();
};

// The sum of one lap is 80699 bytes, so four laps push 322796. That is 201 whole chunks, 321600
// bytes, and a tail of 1196 bytes that stays undelivered because it does not fill a chunk.
TEST_F(CaptureHandle, EveryByteArrivesOnceInOrderInWholeChunks) {
    initRecording();
    // Irregular pushes, each at most fifteen chunks, for several laps of the buffer.
    const std::uint32_t pushes[] = {1600, 24000, 777, 5000, 123, 16000, 1, 3199, 20000, 9999};
    std::uint64_t pushed = 0;
    for (int lap = 0; lap < 4; ++lap) {
        for (std::uint32_t bytes : pushes) {
            // Settling after each push keeps unread data below one buffer: at most 1599 bytes left
            // over plus 24000 new ones is 25599 of 25600. Without it the cursor could overtake the
            // read offset and bytes would be lost.
            captureAndSettle(bytes);
            pushed += bytes;
        }
    }
    ASSERT_GT(pushed, 6u * 25600u);
    std::uint64_t delivered = 0;
    for (const auto& piece : recorder_.take()) {
        EXPECT_TRUE(piece.patternHolds) << "at byte " << delivered;
        EXPECT_EQ(piece.bytes % 1600, 0u) << "at byte " << delivered;
        EXPECT_LE(piece.bytes, 15u * 1600u) << "the header's largest piece, at byte " << delivered;
        delivered += piece.bytes;
    }
    EXPECT_EQ(delivered, pushed - pushed % 1600);
}

// One second is 16000 bytes, so a tenth is 1600. Settling after each push keeps neighbouring
// chunks from being merged into one larger piece, which is what makes twenty equal sizes a fair
// expectation.
TEST_F(CaptureHandle, ChunksOfATenthOfASecondAt8000HzMono16Bit) {
    initRecording();
    for (int i = 0; i < 20; ++i) {
        captureAndSettle(1600);
    }
    const auto pieces = recorder_.take();
    EXPECT_EQ(captest::sizes(pieces), std::vector<std::uint32_t>(20, 1600));
}

TEST_F(CaptureHandle, ANullCallbackDropsEveryChunk) {
    ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, nullptr, &recorder_), 0);
    ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    // The barrier passes only once the worker has taken the notifications and waits again.
    captureAndSettle(8000);
    // Together with the first push this is 32000 bytes, more than the 25600-byte buffer, so the
    // read offset has to advance although nobody receives the data. One open and one running
    // stream show that dropping chunks did not count as silence and cause a restart.
    captureAndSettle(24000);
    EXPECT_EQ(input_->runningStreams(), 1);
    EXPECT_EQ(input_->opens(), 1);
}

// A null handle is an error for getData, init and deinit but a successful no-op for destroy.
// getData answers -1 in each state tried here: before init, while running and after deinit. deinit
// succeeds before init and when repeated.
TEST_F(CaptureHandle, StatusesAcrossTheLifecycle) {
    char buffer[8];
    EXPECT_EQ(QZVAudioCapture_getData(nullptr, buffer, 8), -1);
    EXPECT_EQ(QZVAudioCapture_init(nullptr, 1, 8000, 16, recordCallback, &recorder_), -1);
    EXPECT_EQ(QZVAudioCapture_deinit(nullptr), -1);
    EXPECT_EQ(QZVAudioCapture_destroy(nullptr), 0);

    EXPECT_EQ(QZVAudioCapture_getData(handle_.get(), buffer, 8), -1);
    EXPECT_EQ(QZVAudioCapture_deinit(handle_.get()), 0);  // before init
    initRecording();
    EXPECT_EQ(QZVAudioCapture_getData(handle_.get(), buffer, 8), -1);
    joiningWorker([this] { EXPECT_EQ(QZVAudioCapture_deinit(handle_.get()), 0); });
    const auto open = platform::openObjects(*input_);
    EXPECT_EQ(open.buffers + open.captures + open.notifies + open.streams, 0);
    EXPECT_EQ(open.threads, 0u);
    EXPECT_EQ(open.events, 1u);  // the device's own event lives as long as the handle
    EXPECT_EQ(QZVAudioCapture_getData(handle_.get(), buffer, 8), -1);
    EXPECT_EQ(QZVAudioCapture_deinit(handle_.get()), 0);
    input_->capture(3200);
    EXPECT_EQ(recorder_.count(), 0u);

    initRecording();  // init again after deinit
    // The recorder still expects the pattern from its own last position, so it is moved to where
    // the input now stands; otherwise the bytes captured in between could make good data look
    // wrong.
    recorder_.expectPatternAt(input_->patternPosition());
    captureAndSettle(1600);
    const auto pieces = recorder_.take();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].patternHolds);
}

// A recorder plus a count of calls that arrived with the wrong user data.
struct Tagged {
    PieceRecorder recorder;
    std::atomic<int> strangers{0};
};
// Globals, so that each callback can compare its user data with the one address it belongs to.
Tagged gFirst;
Tagged gSecond;

void firstCallback(void* userData, const void* data, std::uint32_t bytes) {
    if (userData != &gFirst) {
        gFirst.strangers.fetch_add(1);
    }
    gFirst.recorder.record(data, bytes);
}
void secondCallback(void* userData, const void* data, std::uint32_t bytes) {
    if (userData != &gSecond) {
        gSecond.strangers.fetch_add(1);
    }
    gSecond.recorder.record(data, bytes);
}

TEST_F(CaptureHandle, ASecondInitStopsTheFirstCaptureBeforeTakingTheNewPair) {
    ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, firstCallback, &gFirst), 0);
    ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    captureAndSettle(1600);
    // The second init has to stop and join the first worker, so it needs the clock moved just as a
    // deinit does.
    joiningWorker([this] {
        EXPECT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, secondCallback, &gSecond), 0);
    });
    ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    const auto open = platform::openObjects(*input_);
    EXPECT_EQ(open.streams, 1);
    EXPECT_EQ(open.buffers, 1);
    EXPECT_EQ(open.threads, 1u);
    // The second recorder starts at position 0 while the input's pattern has already moved on, so
    // it must be aligned before the next push.
    gSecond.recorder.expectPatternAt(input_->patternPosition());
    captureAndSettle(3200);
    EXPECT_EQ(captest::sizes(gFirst.recorder.take()), std::vector<std::uint32_t>{1600});
    const auto second = gSecond.recorder.take();
    EXPECT_EQ(captest::sizes(second), std::vector<std::uint32_t>{3200});
    EXPECT_TRUE(second[0].patternHolds);
    EXPECT_EQ(gFirst.strangers.load() + gSecond.strangers.load(), 0);
}

// A callback that, once armed, ends its own capture from the worker.
struct SelfStop {
    QZVAudioCapture* handle = nullptr;
    int (*end)(QZVAudioCapture*) = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};
    // Both statuses start at 1, a value the test does not expect from the calls, so 1 means "not
    // called yet" and the test can poll for the change.
    std::atomic<int> endStatus{1};
    std::atomic<int> initStatus{1};
};

void selfStoppingCallback(void* userData, const void*, std::uint32_t) {
    auto* s = static_cast<SelfStop*>(userData);
    // Only the first armed call acts, but later armed calls are still counted, so a piece
    // delivered after the stop would push calls to 2.
    if (s->armed.load() && s->calls.fetch_add(1) == 0) {
        // Stored before endStatus, so once the test sees endStatus change this result is present
        // too.
        s->initStatus.store(QZVAudioCapture_init(s->handle, 1, 8000, 16, selfStoppingCallback, s));
        s->endStatus.store(s->end(s->handle));
    }
}

TEST_F(CaptureHandle, DeinitOrDestroyFromItsOwnCallbackStopsWithoutWaitingForItself) {
    struct Case {
        const char* name;
        int (*end)(QZVAudioCapture*);
    };
    const Case cases[] = {
        {"deinit", [](QZVAudioCapture* h) { return static_cast<int>(QZVAudioCapture_deinit(h)); }},
        {"destroy",
         [](QZVAudioCapture* h) { return static_cast<int>(QZVAudioCapture_destroy(h)); }},
        {"playback destroy",
         [](QZVAudioCapture* h) { return static_cast<int>(QZVAudioPlay_destroy(h)); }},
    };
    for (const Case& c : cases) {
        SelfStop s;
        s.handle = handle_.get();
        s.end = c.end;
        ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, selfStoppingCallback, &s), 0);
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));
        // Moves the read offset to 24000 while the callback is still unarmed. The next 3300 bytes
        // then end at 27300 - 25600 = 1700, leaving one 1600-byte chunk at the end of the buffer
        // and one at its start: two pieces.
        captureAndSettle(24000);
        s.armed.store(true);
        // A region that wraps: its second piece must be dropped as well.
        input_->capture(3300);
        // Measured on the real clock, since the test clock deliberately stands still here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (s.endStatus.load() == 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The worker leaves by itself once the callback returns, so a deinit from another
        // thread joins it with the clock standing still.
        std::atomic<bool> joined{false};
        std::thread other([&] {
            EXPECT_EQ(QZVAudioCapture_deinit(handle_.get()), 0) << c.name;
            joined.store(true);
        });
        while (!joined.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Sampled before the clock is moved: the advance may let a stuck join finish, and reading
        // joined afterwards would hide the failure.
        const bool selfJoined = joined.load();
        if (!selfJoined) {
            clock_->advance(1000);  // free the joiner before failing
        }
        other.join();
        EXPECT_TRUE(selfJoined) << c.name;
        // From inside the callback the end function reports -1, for destroy as well, yet capture
        // stops. The handle stays valid: the deinit above and the next case's init still use it.
        EXPECT_EQ(s.endStatus.load(), -1) << c.name;
        EXPECT_EQ(s.initStatus.load(), -1) << c.name;
        EXPECT_EQ(s.calls.load(), 1) << c.name;
        const auto open = platform::openObjects(*input_);
        EXPECT_EQ(open.threads, 0u) << c.name;
        EXPECT_EQ(open.buffers, 0) << c.name;
    }
}

// A callback held inside until the test lets it go.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    std::atomic<int> calls{0};
};

// Spins on the worker thread until the gate opens, so the worker cannot leave in the meantime.
void gatedCallback(void* userData, const void*, std::uint32_t) {
    auto* gate = static_cast<Gate*>(userData);
    gate->calls.fetch_add(1);
    gate->entered.store(true);
    while (!gate->open.load()) {
        std::this_thread::yield();
    }
}

TEST_F(CaptureHandle, DeinitAndDestroyReturnOnlyAfterACallbackInProgress) {
    // Deinit comes first because the destroy round gives up the handle, after which neither
    // another round nor TearDown can use it.
    for (const bool destroy : {false, true}) {
        Gate gate;
        ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, gatedCallback, &gate), 0);
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));
        input_->capture(24000);
        input_->capture(3300);  // a wrapped region waits behind the held piece
        while (!gate.entered.load()) {
            std::this_thread::yield();
        }
        std::atomic<bool> returned{false};
        std::thread closer([&] {
            EXPECT_EQ(destroy ? QZVAudioCapture_destroy(handle_.release())
                              : QZVAudioCapture_deinit(handle_.get()),
                      0);
            returned.store(true);
        });
        // The closer waits for the worker, which waits for the callback.
        ASSERT_TRUE(clock_->awaitWaiters(0, 1));
        EXPECT_FALSE(returned.load());
        gate.open.store(true);
        closer.join();
        EXPECT_EQ(gate.calls.load(), 1) << "nothing delivered after the stop";
    }
}

TEST_F(CaptureHandle, AWorkerWithoutAnEventPacesItselfAndKeepsRetrying) {
    joiningWorker([this] { handle_.reset(); });
    platform::kernel::failEventCreations(1);
    handle_.reset(QZVAudioCapture_create());
    ASSERT_EQ(platform::openObjects(*input_).events, 0u);
    ASSERT_EQ(QZVAudioCapture_init(handle_.get(), 1, 8000, 16, recordCallback, &recorder_), 0);
    ASSERT_TRUE(clock_->awaitWaiters(1));
    const std::uint64_t waitsBefore = platform::kernel::waitCalls();
    const std::size_t probesBefore = input_->probeTicks().size();
    for (int second = 0; second < 10; ++second) {
        passSilence(1000);
    }
    ASSERT_TRUE(awaitWorkerWait());
    // A few waits per silent second (its own, and the reopen's call on a thread of its own),
    // not a spin, and a reopen attempt after each.
    const std::uint64_t waits = platform::kernel::waitCalls() - waitsBefore;
    EXPECT_GE(waits, 10u);
    EXPECT_LE(waits, 100u);
    EXPECT_EQ(input_->probeTicks().size() - probesBefore, 10u);
    input_->capture(3200);
    EXPECT_EQ(recorder_.count(), 0u);
}

}  // namespace
