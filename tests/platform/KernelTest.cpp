#include <windows.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "winapi/KernelControl.h"
#include "testing/TestClock.h"

namespace {

using platform::TestClock;

// Runs a wait on another thread, so the test can move the clock underneath it.
class BackgroundWait {
  public:
    template <typename Wait>
    explicit BackgroundWait(Wait wait)
        : thread_([this, wait] {
              // The result is stored before done_, so a reader who sees done() true knows the
              // result is there.
              result_.store(wait());
              done_.store(true);
          }) {}
    // Joins if result() was not called, for instance after a failed ASSERT. It blocks for as long
    // as the wait does.
    ~BackgroundWait() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool done() const { return done_.load(); }
    // Blocks until the wait returns. It may be called only once, since a joined thread cannot be
    // joined again.
    DWORD result() {
        thread_.join();
        return result_.load();
    }

  private:
    std::atomic<bool> done_{false};
    std::atomic<DWORD> result_{0};
    // Declared last because it starts running in the constructor and writes to both atomics, which
    // must be initialised by then.
    std::thread thread_;
};

TEST(KernelEvents, SetEventWakesABlockedWaiter) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    BackgroundWait wait([event] { return WaitForSingleObject(event, INFINITE); });
    TestClock clock;  // the waiter's only way out is the event
    // The arguments count waits with a time-out and waits without one; this wait is INFINITE, so
    // it is in the second group.
    ASSERT_TRUE(clock.awaitWaiters(0, 1));
    EXPECT_FALSE(wait.done());
    SetEvent(event);
    EXPECT_EQ(wait.result(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the wake used the signal up
    CloseHandle(event);
}

// A thread asleep on one event is not woken for another: with many handles each waiting on its
// own event, a wake for everybody at every notification costs each of them a switch.
TEST(KernelEvents, SettingOneEventDoesNotWakeAThreadWaitingOnAnother) {
    HANDLE mine = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE other = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<long> sleeps{-1};
    BackgroundWait wait([mine, &sleeps] {
        struct rusage before, after;
        // RUSAGE_THREAD covers the calling thread only, so both readings are taken on the waiting
        // thread. ru_nvcsw counts the times it gave up the processor voluntarily, as it does on
        // each sleep.
        getrusage(RUSAGE_THREAD, &before);
        const DWORD result = WaitForSingleObject(mine, INFINITE);
        getrusage(RUSAGE_THREAD, &after);
        sleeps.store(after.ru_nvcsw - before.ru_nvcsw);
        return result;
    });
    TestClock clock;
    ASSERT_TRUE(clock.awaitWaiters(0, 1));
    for (int i = 0; i < 100; ++i) {
        SetEvent(other);
        // Reset so that each round is a new signal. If every one woke the waiter, there would be
        // about 100 extra sleeps, far above the limit of 10.
        ResetEvent(other);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // room to wake, if woken
    }
    SetEvent(mine);
    // Collecting the result joins the thread, so sleeps has its final value when it is read below.
    EXPECT_EQ(wait.result(), WAIT_OBJECT_0);
    // One sleep for the wait itself; a few more for the test clock's own start and page faults.
    EXPECT_LT(sleeps.load(), 10);
    CloseHandle(mine);
    CloseHandle(other);
}

struct SeveralCase {
    const char* name;
    int set;  // the event set while the wait blocks
};

class BlockedOnSeveral : public ::testing::TestWithParam<SeveralCase> {};

// Each object has its own queue of waits: a wait on several is in every one of them.
TEST_P(BlockedOnSeveral, WakesForAnyOfItsHandles) {
    const SeveralCase& c = GetParam();
    HANDLE events[] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                       CreateEventA(nullptr, FALSE, FALSE, nullptr),
                       CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    TestClock clock;
    BackgroundWait wait(
        [&] { return MsgWaitForMultipleObjects(3, events, FALSE, INFINITE, 0xBF); });
    ASSERT_TRUE(clock.awaitWaiters(0, 1));
    EXPECT_FALSE(wait.done());
    SetEvent(events[c.set]);
    // The return value carries the index of the handle that ended the wait: setting the middle
    // event gives WAIT_OBJECT_0 + 1.
    EXPECT_EQ(wait.result(), WAIT_OBJECT_0 + static_cast<DWORD>(c.set));
    for (HANDLE event : events) {
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // every signal was taken
        CloseHandle(event);
    }
}

INSTANTIATE_TEST_SUITE_P(KernelWaits, BlockedOnSeveral,
                         ::testing::Values(SeveralCase{"first", 0}, SeveralCase{"middle", 1},
                                           SeveralCase{"last", 2}),
                         [](const ::testing::TestParamInfo<SeveralCase>& info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// Good handles are the platform contract's (tests/platform/contract); bad ones are ours.
TEST(KernelWaits, BadHandlesFailTheWait) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE both[] = {a, b};
    CloseHandle(b);
    // One closed handle fails the whole wait at once, although the other handle is good.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, 0xBF), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 0, 0xBF), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_FALSE(SetEvent(b));
    EXPECT_TRUE(CloseHandle(a));
    const platform::kernel::HandleCounts open = platform::kernel::openHandles();
    // Counts every open event in the process, so an event leaked by an earlier test in the same
    // run would show up here as well.
    EXPECT_EQ(open.events, 0u);
}

// The parameter must point to a DWORD that outlives the thread; the test below ensures this by
// waiting for the thread before it returns.
DWORD WINAPI reportId(LPVOID parameter) {
    *static_cast<DWORD*>(parameter) = GetCurrentThreadId();
    return 0;
}

TEST(KernelThreads, AThreadHandleCountsUntilClosed) {
    DWORD seen = 0;
    HANDLE thread = CreateThread(nullptr, 0, reportId, &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // The thread has already ended, yet its handle still counts: ending and closing are separate.
    EXPECT_EQ(platform::kernel::openHandles().threads, 1u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(platform::kernel::openHandles().threads, 0u);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(KernelFaults, EventCreationFailsOnDemand) {
    // The next two creations fail and the third works again, so the fault wears off without being
    // reset.
    platform::kernel::failEventCreations(2);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
    HANDLE third = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(third, nullptr);
    CloseHandle(third);
}

TEST(RealClock, ATimedOutWaitHasSeenTheTicksAdvance) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    for (DWORD t : {1u, 7u, 30u}) {
        const DWORD before = GetTickCount();
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, t, 0xBF), WAIT_TIMEOUT);
        // Only the lower bound is checked, since a busy machine may wake the thread late but must
        // not wake it before the ticks show the full time-out. The unsigned difference stays right
        // if the tick count wraps in between.
        EXPECT_GE(GetTickCount() - before, t);
        const DWORD beforeSleep = GetTickCount();
        Sleep(t);
        EXPECT_GE(GetTickCount() - beforeSleep, t);
    }
    CloseHandle(event);
}

TEST(TestClockTicks, FollowsTheClockAndWraps) {
    TestClock clock(0xFFFFFFFFu - 5);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 5);
    clock.advance(5);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    // From the highest tick, one step wraps to 0 and the other ten lead to 10.
    clock.advance(11);
    EXPECT_EQ(GetTickCount(), 10u);
    EXPECT_EQ(clock.tick(), 10u);
}

TEST(TestClockWaits, TimeOutExactlyAtTheDeadlineEvenAcrossTheWrap) {
    struct Case {
        const char* name;
        std::uint32_t start;
    };
    // The second case starts 300 ticks below the maximum, so a 1000 ms time-out ends at tick 699,
    // numerically below its start. A plain comparison of now with the deadline would end that wait
    // at once.
    for (const Case c : {Case{"plain", 5000}, Case{"across the wrap", 0xFFFFFFFFu - 300}}) {
        TestClock clock(c.start);
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const DWORD before = GetTickCount();
        BackgroundWait wait([event] { return WaitForSingleObject(event, 1000); });
        // The wait must have fixed its deadline before the clock moves; otherwise it would count
        // its 1000 ms from a later tick.
        ASSERT_TRUE(clock.awaitWaiters(1)) << c.name;
        clock.advance(999);
        // Still waiting with its deadline ahead.
        ASSERT_TRUE(clock.awaitWaiters(1)) << c.name;
        EXPECT_FALSE(wait.done()) << c.name;
        clock.advance(1);
        EXPECT_EQ(wait.result(), WAIT_TIMEOUT) << c.name;
        EXPECT_EQ(GetTickCount() - before, 1000u) << c.name;
        CloseHandle(event);
    }
}

TEST(TestClockWaits, SleepAndEmptyWaitsFollowTheClock) {
    TestClock clock;
    BackgroundWait sleeper([] {
        Sleep(250);
        return DWORD{0};
    });
    // With no handles this is a pure time-out, so the null array is accepted here, unlike with a
    // count of 1.
    BackgroundWait empty([] { return MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, 0xBF); });
    ASSERT_TRUE(clock.awaitWaiters(2));
    clock.advance(250);
    EXPECT_EQ(sleeper.result(), 0u);
    // At 250 the sleeper is done and the other wait has 250 of its 500 left, so exactly one waiter
    // must remain.
    ASSERT_TRUE(clock.awaitWaiters(1));
    EXPECT_FALSE(empty.done());
    clock.advance(250);
    EXPECT_EQ(empty.result(), WAIT_TIMEOUT);
    Sleep(0);  // a yield, never a wait on the clock
}

TEST(TestClockWaits, AWaitRunningWhenTheClockChangesRestartsItsTimeOut) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    BackgroundWait wait([event] { return WaitForSingleObject(event, 600000); });
    {
        // The wait may have begun on the real clock. Its full 600000 ms count afresh from here:
        // 599999 is not enough, and one more ends it.
        TestClock clock;
        ASSERT_TRUE(clock.awaitWaiters(1));
        clock.advance(599999);
        ASSERT_TRUE(clock.awaitWaiters(1));
        EXPECT_FALSE(wait.done());
        clock.advance(1);
        // Collected while the test clock still exists; after this block the wait would depend on
        // the real clock again.
        EXPECT_EQ(wait.result(), WAIT_TIMEOUT);
    }
    CloseHandle(event);
}

TEST(KernelObservers, AnEventIsIdleOnlyWhileAWaiterBlocksOnItUnsignalled) {
    TestClock clock;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(platform::kernel::eventAwaitedAndClear(event));  // nobody waits
    BackgroundWait wait([event] { return WaitForSingleObject(event, 1000); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    // Asking does not disturb the waiter, which still runs to its own time-out below.
    EXPECT_TRUE(platform::kernel::eventAwaitedAndClear(event));
    clock.advance(1000);  // the deadline has come: no longer waiting, even before it wakes
    EXPECT_FALSE(platform::kernel::eventAwaitedAndClear(event));
    EXPECT_EQ(wait.result(), WAIT_TIMEOUT);
    SetEvent(event);
    // A signalled event that nobody waits on is not idle, and neither is a handle that has been
    // closed.
    EXPECT_FALSE(platform::kernel::eventAwaitedAndClear(event));
    CloseHandle(event);
    EXPECT_FALSE(platform::kernel::eventAwaitedAndClear(event));
}

}  // namespace
