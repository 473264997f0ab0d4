#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CaptureFixture.h"
#include "capture/DSoundCaptureDevice.h"
#include "testing/CaptureCallFaults.h"
#include "winapi/KernelControl.h"

namespace {

using captest::PieceRecorder;
using platform::CaptureCall;

// Handed to start() together with &recorder_ as its context, so each delivery ends up in the
// fixture's recorder.
void recordingSink(const void* data, std::uint32_t bytes, void* context) {
    if (context != nullptr) {
        static_cast<PieceRecorder*>(context)->record(data, bytes);
    }
}

class CaptureDevice : public captest::CaptureFixture {
  protected:
    void SetUp() override {
        captest::CaptureFixture::SetUp();
        faults_ = std::make_unique<platform::CaptureCallFaults>(*input_);
    }
    // 8000 Hz 16-bit mono: chunks of 1600 bytes, a buffer of 25600.
    void openAndStart() {
        ASSERT_EQ(device_->open(1, 8000, 16), 0);
        ASSERT_EQ(device_->start(recordingSink, &recorder_), 0);
        // Waits until the worker is idle, so faults set and bytes captured afterwards meet it at a
        // known point and not during its start-up.
        ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    }
    void closeDevice() {
        joiningWorker([this] { device_->close(); });
    }
    // A test may already have reset device_, hence the null check. The device goes before the base
    // fixture is torn down, while the input it uses is still there.
    void TearDown() override {
        if (device_ != nullptr) {
            closeDevice();
            device_.reset();
        }
        captest::CaptureFixture::TearDown();
    }

    // Built with the fixture object, before SetUp runs; its event exists from then on, even if it
    // is never opened.
    std::unique_ptr<DSoundCaptureDevice> device_ = std::make_unique<DSoundCaptureDevice>();
    std::unique_ptr<platform::CaptureCallFaults> faults_;
};

// One burst of captured bytes, with the piece sizes the sink must receive for that burst alone.
struct DrainStep {
    std::uint32_t bytes;
    // Either flag makes one call fail during this step; the bytes stay in the buffer and arrive
    // with the next step.
    bool failPosition;
    bool failLock;
    std::vector<std::uint32_t> delivered;
};
struct DrainCase {
    const char* name;
    std::vector<DrainStep> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.name;
}

// CaptureDevice already derives from testing::Test, so only the parameter interface is added here.
class DrainTable : public CaptureDevice, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(DrainTable, HandsOnWholeChunksInOrder) {
    openAndStart();
    // Kept across the steps, since later pieces are measured against the buffer start seen in the
    // first one.
    const std::uint8_t* base = nullptr;
    for (const DrainStep& step : GetParam().steps) {
        if (step.failPosition) {
            faults_->fail(CaptureCall::GetPosition, platform::EndpointResult::DeviceError, 1);
        }
        if (step.failLock) {
            faults_->fail(CaptureCall::Lock, platform::EndpointResult::DeviceError, 1);
        }
        captureAndSettle(step.bytes);
        const std::vector<PieceRecorder::Piece> pieces = recorder_.take();
        EXPECT_EQ(captest::sizes(pieces), step.delivered);
        for (const auto& piece : pieces) {
            EXPECT_TRUE(piece.patternHolds);
            if (base == nullptr) {
                base = piece.data;  // the first piece starts at offset 0
            }
        }
        // A wrapped region comes as the end of the buffer, then its start.
        if (pieces.size() == 2) {
            EXPECT_EQ(pieces[1].data, base);
            EXPECT_EQ(pieces[0].data + pieces[0].bytes, base + 25600);
        }
    }
}

// In the wrap case 24000 bytes are read, then 3300 move the write position to 27300 - 25600 =
// 1700. Two whole chunks are ready, 1600 up to the buffer's end and 1600 from its start; the 100
// left over and the next 1500 make one more. In the laps case reading resumes at 24000 and then at
// 22400, so the first parts are 1600 and 3200. The buffer is 16 chunks long, so a wrap never
// splits a chunk.
INSTANTIATE_TEST_SUITE_P(
    Steps, DrainTable,
    ::testing::Values(
        DrainCase{"nothing", {{0, false, false, {}}}},
        DrainCase{"one chunk", {{1600, false, false, {1600}}}},
        DrainCase{"several chunks and a part",
                  {{4000, false, false, {3200}}, {1200, false, false, {1600}}}},
        DrainCase{"wrap from 24000 to 1700",
                  {{24000, false, false, {24000}},
                   {3300, false, false, {1600, 1600}},
                   {1500, false, false, {1600}}}},
        DrainCase{"a partial chunk waits",
                  {{1000, false, false, {}}, {599, false, false, {}}, {1, false, false, {1600}}}},
        DrainCase{"failed position skips", {{1600, true, false, {}}, {1600, false, false, {3200}}}},
        DrainCase{"failed lock skips", {{1600, false, true, {}}, {1600, false, false, {3200}}}},
        DrainCase{"laps of the buffer",
                  {{24000, false, false, {24000}},
                   {24000, false, false, {1600, 22400}},
                   {24000, false, false, {3200, 20800}}}}),
    [](const ::testing::TestParamInfo<DrainCase>& info) {
        // Test names may not hold spaces, so "one chunk" becomes "one_chunk". Case names must
        // still differ after this replacement.
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST_F(CaptureDevice, CloseThenOpenAndStartMakesNewObjectsAndDataFlows) {
    openAndStart();
    captureAndSettle(1600);
    EXPECT_EQ(recorder_.take().size(), 1u);
    closeDevice();
    closeDevice();  // harmless on a closed device
    EXPECT_EQ(platform::openObjects(*input_).buffers, 0);
    EXPECT_EQ(input_->openStreams(), 0);

    // The input's pattern runs on across the reopen, so the recorder must be told where it stands
    // before new data can arrive.
    recorder_.expectPatternAt(input_->patternPosition());
    openAndStart();
    EXPECT_EQ(input_->opens(), 2);
    captureAndSettle(3200);
    const auto pieces = recorder_.take();
    EXPECT_EQ(captest::sizes(pieces), std::vector<std::uint32_t>{3200});
    EXPECT_TRUE(pieces[0].patternHolds);
}

TEST_F(CaptureDevice, StopJoinsTheWorkerAndTheSinkIsNotCalledAfterIt) {
    openAndStart();
    joiningWorker([this] { device_->stop(); });
    const auto before = platform::openObjects(*input_);
    EXPECT_EQ(before.threads, 0u);
    device_->stop();               // the second stop returns at once
    EXPECT_EQ(before.buffers, 1);  // stop keeps the capture objects
    // Bytes arriving now have no worker to pass them on, so the count must stay at zero.
    input_->capture(3200);
    EXPECT_EQ(recorder_.count(), 0u);
}

// The clock never moves here: only the stop itself can end the worker's one-second wait.
TEST_F(CaptureDevice, StopEndsTheWorkersWaitAtOnceWithOrWithoutADevice) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "device present" : "no device");
        input_->setPresent(present);
        // The result is not checked because it differs by row: without a device open fails, yet
        // start still returns 0 and its worker waits.
        device_->open(1, 8000, 16);
        ASSERT_EQ(device_->start(recordingSink, &recorder_), 0);
        // The worker must already be in its wait, or stop could end it before it got there and
        // prove nothing.
        ASSERT_TRUE(clock_->awaitWaiters(1));
        std::atomic<bool> stopped{false};
        // Stop runs on its own thread so that a stop that hangs cannot block the test. Use no
        // ASSERT before the join: returning with a joinable std::thread ends the program.
        std::thread stopper([&] {
            device_->stop();
            stopped.store(true);
        });
        // This deadline is in real time, as the virtual clock stands still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stopped.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(stopped.load()) << "stop waited for the worker's time-out";
        while (!stopped.load()) {
            clock_->advance(1000);  // let the failing case end
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopper.join();
        input_->capture(3200);
        EXPECT_EQ(recorder_.count(), 0u);
        closeDevice();
    }
}

TEST_F(CaptureDevice, ASecondStartJoinsTheFirstWorker) {
    openAndStart();
    joiningWorker([this] { EXPECT_EQ(device_->start(recordingSink, &recorder_), 0); });
    ASSERT_TRUE(platform::awaitReaderIdle(*input_));
    // Two threads here would mean the first worker outlived the second start.
    EXPECT_EQ(platform::openObjects(*input_).threads, 1u);
    captureAndSettle(1600);
    EXPECT_EQ(captest::sizes(recorder_.take()), std::vector<std::uint32_t>{1600});
}

TEST_F(CaptureDevice, DestroyingANeverStartedDeviceClosesItsEvent) {
    EXPECT_EQ(platform::openObjects(*input_).events, 1u);
    device_.reset();
    EXPECT_EQ(platform::openObjects(*input_).events, 0u);

    device_ = std::make_unique<DSoundCaptureDevice>();
    EXPECT_EQ(device_->open(1, 8000, 16), 0);
    EXPECT_EQ(platform::openObjects(*input_).buffers, 1);
    // Destruction alone must release the buffer, with no close() before it. TearDown then finds a
    // null device_.
    device_.reset();  // opened, never started: no worker to join
    EXPECT_EQ(platform::openObjects(*input_).buffers, 0);
}

TEST_F(CaptureDevice, GetDataAnswersMinusOneInEveryState) {
    char buffer[16];
    EXPECT_EQ(device_->getData(buffer, 16), -1);
    openAndStart();
    EXPECT_EQ(device_->getData(buffer, 16), -1);
    EXPECT_EQ(device_->getData(nullptr, 0), -1);
    closeDevice();
    EXPECT_EQ(device_->getData(buffer, 16), -1);
}

// Each row fails one later step of open, and the counts are the objects made before it: a failed
// QueryNotify leaves the capture and the buffer but no notify.
TEST_F(CaptureDevice, OpenFailingAtEachStepKeepsWhatItMadeForTheNextRelease) {
    struct Case {
        const char* name;
        CaptureCall call;
        int captures, buffers, notifies;
    };
    for (const Case c : {Case{"buffer", CaptureCall::CreateBuffer, 1, 0, 0},
                         Case{"notify", CaptureCall::QueryNotify, 1, 1, 0},
                         Case{"positions", CaptureCall::SetPositions, 1, 1, 1}}) {
        faults_->fail(c.call, platform::EndpointResult::DeviceError, 1);
        EXPECT_EQ(device_->open(1, 8000, 16), -1) << c.name;
        const auto open = platform::openObjects(*input_);
        EXPECT_EQ(open.captures, c.captures) << c.name;
        EXPECT_EQ(open.buffers, c.buffers) << c.name;
        EXPECT_EQ(open.notifies, c.notifies) << c.name;
        // No worker was started, so close() is called directly, without joiningWorker.
        device_->close();
        EXPECT_EQ(platform::openObjects(*input_).captures, 0) << c.name;
    }
    input_->setPresent(false);
    EXPECT_EQ(device_->open(1, 8000, 16), -1);
    EXPECT_EQ(platform::openObjects(*input_).captures, 0);
}

// Without a thread for it, a call on the capture objects is not made on the thread that asked,
// which it might never leave: a creation is given up as for an absent device, the worker's
// silent second leaves the objects for the next one, and a close keeps them for the next
// release.
TEST_F(CaptureDevice, WithoutAThreadNoObjectCallIsMadeOnTheAskingThread) {
    faults_->hang(CaptureCall::CreateBuffer);  // would hold the caller until letGo
    platform::kernel::failThreadCreations(1);
    EXPECT_EQ(device_->open(1, 8000, 16), -1);
    platform::kernel::failThreadCreations(0);
    EXPECT_FALSE(faults_->hangOverran());
    EXPECT_TRUE(input_->probeTicks().empty());  // not even begun
    faults_->letGo();

    openAndStart();
    ASSERT_TRUE(awaitWorkerWait());
    platform::kernel::failThreadCreations(1);
    clock_->advance(1000);  // a silent second: the release finds no thread
    ASSERT_TRUE(awaitWorkerWait());
    platform::kernel::failThreadCreations(0);
    EXPECT_EQ(input_->opens(), 1);
    EXPECT_EQ(platform::openObjects(*input_).buffers, 1);  // still the device's
    passSilence(1000);
    ASSERT_TRUE(awaitWorkerWait());
    EXPECT_EQ(input_->opens(), 2);  // the next second released and reopened them
    EXPECT_EQ(platform::openObjects(*input_).buffers, 1);
    recorder_.expectPatternAt(input_->patternPosition());
    captureAndSettle(1600);
    EXPECT_EQ(captest::sizes(recorder_.take()), std::vector<std::uint32_t>{1600});

    joiningWorker([this] { device_->stop(); });
    platform::kernel::failThreadCreations(1);
    device_->close();
    platform::kernel::failThreadCreations(0);
    EXPECT_EQ(platform::openObjects(*input_).buffers, 1);  // kept, not released here
    device_->close();
    EXPECT_EQ(platform::openObjects(*input_).buffers, 0);

    ASSERT_EQ(device_->open(1, 8000, 16), 0);
    platform::kernel::failThreadCreations(1);
    EXPECT_EQ(device_->start(recordingSink, &recorder_), -1);  // no worker: said, not hidden
    platform::kernel::failThreadCreations(0);
}

TEST_F(CaptureDevice, AFormatWithNoWholeFrameInAChunkIsRefusedWithoutTouchingTheDevice) {
    struct Case {
        const char* name;
        int channels, rate, bits;
    };
    for (const Case c : {Case{"4-bit samples", 1, 8000, 4}, Case{"no channels", 0, 8000, 16},
                         Case{"an eighth of a second under a frame", 2, 1, 16}}) {
        EXPECT_EQ(device_->open(c.channels, c.rate, c.bits), -1) << c.name;
        EXPECT_EQ(device_->start(recordingSink, &recorder_), 0) << c.name;
        for (int second = 0; second < 3; ++second) {
            passSilence(1000);  // the watchdog tries again, and fails the same way
        }
        ASSERT_TRUE(awaitWorkerWait());
        EXPECT_EQ(input_->probeTicks().size(), 0u) << c.name;
        EXPECT_EQ(platform::openObjects(*input_).captures, 0) << c.name;
        closeDevice();
    }
}

}  // namespace
