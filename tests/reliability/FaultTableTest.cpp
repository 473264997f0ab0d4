// Every fault knob of the stand-in and the virtual card, one row each: what the host sees from
// the exports while the fault holds, that no call hangs (the guard) nor waits on the kernel's
// clock past its bound, that nothing is left open afterwards (stand-in objects, streams,
// events, threads, descriptors), and that audio flows again where the library promises it:
// capture by itself after a silent second, playback by itself on the same handle once a lost
// device is back, and else at the next init.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "support/FolderEntries.h"
#include "qzvaudio.h"

#include "capture/CaptureFixture.h"
#include "endpoints/EndpointControl.h"
#include "support/HangGuard.h"
#include "support/OwnedHandle.h"
#include "testing/CaptureCallFaults.h"
#include "testing/OpenObjects.h"
#include "testing/ReaderBarrier.h"
#include "testing/StallSwitch.h"
#include "testing/StallingInput.h"
#include "testing/StallingOutput.h"
#include "virtual/VirtualOutput.h"
#include "winapi/KernelControl.h"

namespace {

using platform::CaptureCall;
using platform::EndpointResult;
using platform::VirtualInput;
using platform::VirtualOutput;

struct Devices {
    VirtualOutput& out;
    VirtualInput& in;
    platform::CaptureCallFaults& calls;
    platform::StallSwitch& stall;  // both endpoints hang while it is held
};

enum class Side { Playback, Capture };

enum class When {
    BeforeCreate,  // the handle is created with the fault holding
    BeforeInit,
    WhileRunning,  // after init, with audio flowing
};

enum class Recovery {
    ByItself,     // capture: after the next silent second, with the fault still set; playback:
                  // once heal() has undone the fault, on the same handle without an init
    AfterHeal,    // once heal() has undone the fault: capture after a silent second, playback
                  // at its next init
    NotPromised,  // nothing is said; the row checks status, hangs and leaks only
};

struct Row {
    const char* name;
    Side side;
    When when;
    std::function<void(Devices&)> fault;
    std::int32_t initStatus;  // what QZVAudioPlay_init returns (capture init always 0)
    bool flowsMeanwhile;      // whether audio flows while the fault holds
    Recovery recovery;
    std::function<void(Devices&)> heal;
    bool deinitMeanwhile = false;  // deinit while the fault holds, and init again after heal
    // Playback: while the fault holds the ring is taken at the format's real-time rate.
    bool pacedMeanwhile = false;
    // Capture: init gives up on a creation that does not answer after this long on the clock
    // (0: init does not wait on the device).
    std::uint32_t initGivesUpAfterMs = 0;
    // Capture: a silent second passes and the watchdog's reopen is left hanging before deinit.
    bool watchdogMeanwhile = false;
};

const std::function<void(Devices&)> kNothing = [](Devices&) {};

// Lets a stalled device go, and waits until the calls left to it have ended.
void releaseStall(Devices& d) {
    EXPECT_GT(d.stall.waiting(), 0) << "no call was left hanging on the stalled device";
    d.stall.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::kernel::openHandles().threads != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Lets capture calls left hanging go, and waits until the threads left to them have ended.
void letHangingCallsGo(Devices& d) {
    d.calls.letGo();
    d.in.setSilent(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::kernel::openHandles().threads != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::function<void(Devices&)> failCapture(CaptureCall call, EndpointResult result, int times) {
    return [=](Devices& d) { d.calls.fail(call, result, times); };
}

const Row kRows[] = {
    {"no output device", Side::Playback, When::BeforeInit,
     [](Devices& d) { d.out.setNoDevice(true); }, -1, false, Recovery::AfterHeal,
     [](Devices& d) { d.out.setNoDevice(false); }},
    {"output refuses the format and its 16-bit retry", Side::Playback, When::BeforeInit,
     [](Devices& d) {
         d.out.refuse([](const platform::PcmFormat&) { return true; },
                      platform::EndpointResult::BadFormat, 2);
     },
     -1, false, Recovery::AfterHeal, kNothing},
    {"output answers STILLPLAYING to three closes", Side::Playback, When::WhileRunning,
     [](Devices& d) { d.out.refuseCloses(3); }, 0, true, Recovery::AfterHeal, kNothing},
    {"no capture device at init", Side::Capture, When::BeforeInit,
     [](Devices& d) { d.in.setPresent(false); }, 0, false, Recovery::AfterHeal,
     [](Devices& d) { d.in.setPresent(true); }},
    {"capture device refuses the format", Side::Capture, When::BeforeInit,
     failCapture(CaptureCall::CreateBuffer, EndpointResult::BadFormat, -1), 0, false,
     Recovery::AfterHeal, failCapture(CaptureCall::CreateBuffer, EndpointResult::Ok, 0)},
    {"capture buffer creation fails once", Side::Capture, When::BeforeInit,
     failCapture(CaptureCall::CreateBuffer, EndpointResult::DeviceError, 1), 0, false,
     Recovery::ByItself, kNothing},
    {"notify object creation fails once", Side::Capture, When::BeforeInit,
     failCapture(CaptureCall::QueryNotify, EndpointResult::DeviceError, 1), 0, false,
     Recovery::ByItself, kNothing},
    {"notification positions refused once", Side::Capture, When::BeforeInit,
     failCapture(CaptureCall::SetPositions, EndpointResult::BadArgument, 1), 0, false,
     Recovery::ByItself, kNothing},
    {"capture position unreadable once", Side::Capture, When::WhileRunning,
     failCapture(CaptureCall::GetPosition, EndpointResult::DeviceError, 1), 0, false,
     Recovery::ByItself, kNothing},
    {"capture buffer lock fails once", Side::Capture, When::WhileRunning,
     failCapture(CaptureCall::Lock, EndpointResult::DeviceError, 1), 0, false, Recovery::ByItself,
     kNothing},
    // How a handle without its event should recover is not settled: it must only not spin.
    {"event creation fails at create", Side::Capture, When::BeforeCreate,
     [](Devices&) { platform::kernel::failEventCreations(1); }, 0, false, Recovery::NotPromised,
     kNothing},
    {"silent capture device", Side::Capture, When::WhileRunning,
     [](Devices& d) { d.in.setSilent(true); }, 0, false, Recovery::AfterHeal,
     [](Devices& d) { d.in.setSilent(false); }},
    // The data path never hangs; open, reset, start, stop and close do, as on a stopped server.
    {"output stalls while playing", Side::Playback, When::WhileRunning,
     [](Devices& d) { d.stall.hold(); }, 0, true, Recovery::AfterHeal, releaseStall},
    {"output open hangs", Side::Playback, When::BeforeInit, [](Devices& d) { d.stall.hold(); }, -1,
     false, Recovery::AfterHeal, releaseStall},
    {"output device lost while playing and back", Side::Playback, When::WhileRunning,
     [](Devices& d) {
         d.out.setNoDevice(true);
         d.out.loseStreams();
     },
     0, false, Recovery::ByItself, [](Devices& d) { d.out.setNoDevice(false); }, false, true},
    {"input stalls while capturing", Side::Capture, When::WhileRunning,
     [](Devices& d) { d.stall.hold(); }, 0, true, Recovery::AfterHeal, releaseStall, true},
    {"capture device removed while running and brought back", Side::Capture, When::WhileRunning,
     [](Devices& d) { d.in.setPresent(false); }, 0, false, Recovery::AfterHeal,
     [](Devices& d) { d.in.setPresent(true); }},
    // The capture objects' creation hangs, as on a stopped server: the library gives it up.
    {"capture creation hangs at init", Side::Capture, When::BeforeInit,
     [](Devices& d) { d.calls.hang(CaptureCall::CreateBuffer); }, 0, false, Recovery::AfterHeal,
     letHangingCallsGo, true, false, 2000},
    {"capture goes silent and its reopen hangs", Side::Capture, When::WhileRunning,
     [](Devices& d) {
         d.in.setSilent(true);
         d.calls.hang(CaptureCall::CreateBuffer);
     },
     0, false, Recovery::AfterHeal, letHangingCallsGo, true, false, 0, true},
};

void countBytes(void* userData, const void*, std::uint32_t bytes) {
    static_cast<std::atomic<std::uint64_t>*>(userData)->fetch_add(bytes);
}

class FaultTable : public captest::CaptureFixture {
  protected:
    // A block pushed now plays: true when the virtual output played it.
    bool blockPlays(QZVAudioPlay* play) {
        static const char block[4096] = {};
        const std::size_t before = out_->played().size();
        if (QZVAudioPlay_playData(play, block, 4096) != 4096) {
            return false;
        }
        out_->finishBlocks(1);
        return out_->played().size() == before + 4096;
    }

    // A chunk captured now reaches the callback.
    bool chunkArrives() {
        const std::uint64_t before = captured_.load();
        input_->capture(1600);
        EXPECT_TRUE(platform::awaitReaderIdle(*input_));
        return captured_.load() > before;
    }

    // Runs call on a thread of its own, moving the kernel's manual clock on at about the pace
    // of real time while a thread waits on it; returns how far it moved: how long the call
    // took as the host sees it.
    template <typename Call>
    std::uint32_t onTheClock(Call call) {
        const std::uint32_t from = clock_->tick();
        std::atomic<bool> done{false};
        std::thread caller([&] {
            call();
            done.store(true);
        });
        while (!done.load()) {
            if (clock_->awaitWaiters(1, 0, std::chrono::milliseconds(2))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                clock_->advance(10);
            }
        }
        caller.join();
        return clock_->tick() - from;
    }

    // Pushes a block at a time for a second of the manual clock: the bytes taken.
    std::uint64_t pushForASecond(QZVAudioPlay* play) {
        static const char block[4096] = {};
        std::uint64_t taken = 0;
        for (int step = 0; step < 100; ++step) {
            std::int32_t n;
            while ((n = QZVAudioPlay_playData(play, block, 4096)) > 0) {
                taken += static_cast<std::uint64_t>(n);
            }
            EXPECT_EQ(n, 0);
            clock_->advance(10);
        }
        return taken;
    }

    // Moves the clock on until a block pushed plays, without an init.
    bool playsAgainByItself(QZVAudioPlay* play) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (blockPlays(play)) {
                return true;
            }
            clock_->advance(25);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void runPlayback(const Row& row, Devices& devices) {
        constexpr std::uint32_t kBytesPerSecond = 44100 * 4;
        if (row.when != When::WhileRunning) {
            row.fault(devices);
        }
        qzvtest::OwnedPlay owned = qzvtest::createPlay();
        QZVAudioPlay* play = owned.get();
        ASSERT_NE(play, nullptr);
        const std::uint32_t initTook =
            onTheClock([&] { EXPECT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), row.initStatus); });
        EXPECT_LE(initTook, 2100u) << "init waited on the device past its bound";
        if (row.when == When::WhileRunning) {
            row.fault(devices);
        }
        EXPECT_EQ(blockPlays(play), row.flowsMeanwhile);
        if (row.pacedMeanwhile) {
            const std::uint64_t taken = pushForASecond(play);
            EXPECT_GE(taken, kBytesPerSecond - 2 * 4096) << "slower than real time";
            EXPECT_LE(taken, kBytesPerSecond + 8 * 4096) << "faster than real time";
        }
        if (row.recovery == Recovery::ByItself) {
            row.heal(devices);
            EXPECT_TRUE(playsAgainByItself(play)) << "the same handle plays again by itself";
        }
        const std::uint32_t deinitTook =
            onTheClock([&] { EXPECT_EQ(QZVAudioPlay_deinit(play), 0); });
        EXPECT_LE(deinitTook, 250u) << "deinit waited on the device past its bound";
        if (row.recovery == Recovery::AfterHeal) {
            row.heal(devices);
            EXPECT_EQ(QZVAudioPlay_init(play, 2, 44100, 16), 0);
            EXPECT_TRUE(blockPlays(play)) << "plays again at the next init";
        }
        EXPECT_EQ(QZVAudioPlay_destroy(owned.release()), 0);
    }

    void runCapture(const Row& row, Devices& devices) {
        if (row.when == When::BeforeCreate) {
            row.fault(devices);
        }
        QZVAudioCapture* capture = QZVAudioCapture_create();
        ASSERT_NE(capture, nullptr);
        if (row.when == When::BeforeInit) {
            row.fault(devices);
        }
        if (row.initGivesUpAfterMs != 0) {
            std::atomic<bool> returned{false};
            std::thread caller([&] {
                EXPECT_EQ(QZVAudioCapture_init(capture, 1, 8000, 16, countBytes, &captured_), 0);
                returned.store(true);
            });
            ASSERT_TRUE(devices.calls.awaitHanging(1));
            ASSERT_TRUE(clock_->awaitWaiters(1));
            clock_->advance(row.initGivesUpAfterMs - 1);
            EXPECT_TRUE(clock_->awaitWaiters(1)) << "init gave up before its bound";
            EXPECT_FALSE(returned.load());
            clock_->advance(1);
            caller.join();
        } else {
            EXPECT_EQ(QZVAudioCapture_init(capture, 1, 8000, 16, countBytes, &captured_), 0);
        }
        ASSERT_TRUE(clock_->awaitWaiters(1));
        if (row.when == When::WhileRunning) {
            ASSERT_TRUE(chunkArrives()) << "flows before the fault";
            row.fault(devices);
        }
        EXPECT_EQ(chunkArrives(), row.flowsMeanwhile);
        if (row.watchdogMeanwhile) {
            passSilence(1000);
            ASSERT_TRUE(devices.calls.awaitHanging(1)) << "the watchdog's reopen";
        }
        if (row.deinitMeanwhile) {
            // A stop the device does not answer holds a thread that waits on no clock.
            EXPECT_LE(onTheClock([&] { EXPECT_EQ(QZVAudioCapture_deinit(capture), 0); }), 1500u);
        }
        if (row.recovery != Recovery::NotPromised) {
            row.heal(devices);
            if (row.deinitMeanwhile) {
                EXPECT_EQ(QZVAudioCapture_init(capture, 1, 8000, 16, countBytes, &captured_), 0);
            } else {
                passSilence(1000);  // the watchdog's restart
            }
            // The restart's released objects leave on a thread the worker waits for on the
            // clock: the reopened input is there once that thread has left.
            ASSERT_TRUE(awaitWorkerWait());
            EXPECT_TRUE(chunkArrives()) << "flows again";
        }
        joiningWorker([&] { EXPECT_EQ(QZVAudioCapture_deinit(capture), 0); });
        joiningWorker([&] { EXPECT_EQ(QZVAudioCapture_destroy(capture), 0); });
    }

    std::shared_ptr<VirtualOutput> out_;
    std::atomic<std::uint64_t> captured_{0};
};

TEST_F(FaultTable, EveryFaultShowsItsStatusHangsNothingLeaksNothingAndRecoversWherePromised) {
    qzvtest::HangGuard guard("the fault table", std::chrono::minutes(2));
    const std::size_t threads = testsupport::folderEntries("/proc/self/task");
    const std::size_t descriptors = testsupport::folderEntries("/proc/self/fd");
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        out_ = std::make_shared<VirtualOutput>();
        input_ = VirtualInput::install([]() -> std::uint32_t { return GetTickCount(); });
        auto stall = std::make_shared<platform::StallSwitch>();
        auto output = std::make_shared<platform::StallingOutput>(out_, stall);
        auto input = std::make_shared<platform::StallingInput>(input_, stall);
        platform::setDefaultOutput(output);
        platform::setDefaultInput(input);
        platform::CaptureCallFaults calls(*input);
        Devices devices{*out_, *input_, calls, *stall};
        if (row.side == Side::Playback) {
            runPlayback(row, devices);
        } else {
            runCapture(row, devices);
        }
        platform::kernel::failEventCreations(0);
        stall->release();
        EXPECT_FALSE(stall->overran()) << "a call waited on the stalled device to its deadline";
        EXPECT_FALSE(calls.hangOverran()) << "a call waited on a hanging capture call";
        platform::setDefaultOutput(nullptr);
        platform::setDefaultInput(nullptr);
        EXPECT_EQ(out_->openStreams(), 0);
        const platform::OpenObjects open = platform::openObjects(*input_);
        EXPECT_EQ(open.captures + open.buffers + open.notifies + open.streams, 0);
        EXPECT_EQ(open.events, 0u);
        EXPECT_EQ(open.threads, 0u);
        EXPECT_EQ(testsupport::folderEntriesSettled("/proc/self/task", threads), threads);
        EXPECT_EQ(testsupport::folderEntries("/proc/self/fd"), descriptors);
    }
}

}  // namespace
