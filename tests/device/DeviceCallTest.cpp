// A device call that does not return in time is left to its thread, which finishes it, lets go
// of what it got and frees the call; one that returns in time hands its results to the caller.
#include "device/DeviceCall.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <new>

#include "winapi/KernelControl.h"

namespace {

struct Record {
    std::atomic<int> ran{0};
    std::atomic<int> leftBehind{0};
    std::atomic<int> deleted{0};
};

// Waits for its event (the device answering), then "opens" something.
class HangingCall : public DeviceCall {
  public:
    HangingCall(Record& record, HANDLE answer) : record_(record), answer_(answer) {}
    ~HangingCall() override { record_.deleted.fetch_add(1); }
    bool opened = false;

  private:
    void run() override {
        WaitForSingleObject(answer_, INFINITE);
        opened = true;
        record_.ran.fetch_add(1);
    }
    void leftBehind() override {
        EXPECT_TRUE(opened);
        record_.leftBehind.fetch_add(1);  // closes what it opened
    }
    Record& record_;
    HANDLE answer_;
};

bool eventually(const std::atomic<int>& value, int wanted) {
    for (int i = 0; i < 2000 && value.load() != wanted; ++i) {
        Sleep(5);
    }
    return value.load() == wanted;
}

struct Case {
    const char* name;
    bool answersFirst;  // the device answers before the caller's deadline
};

TEST(DeviceCall, InTimeTheResultsAreTheCallersLateTheThreadLetsGoAndTheLastOneOutFrees) {
    const Case cases[] = {{"answers in time", true}, {"answers after the deadline", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        HANDLE answer = CreateEventA(NULL, TRUE, c.answersFirst ? TRUE : FALSE, NULL);
        ASSERT_NE(answer, nullptr);
        HangingCall* call = new HangingCall(record, answer);
        const DWORD before = GetTickCount();
        const bool inTime = call->runWithin(c.answersFirst ? 5000 : 50);
        EXPECT_EQ(inTime, c.answersFirst);
        if (inTime) {
            EXPECT_TRUE(call->opened);
        } else {
            EXPECT_LT(GetTickCount() - before, 1000u) << "the caller waited on the device";
        }
        call->release();
        EXPECT_EQ(record.deleted.load(), inTime ? 1 : 0) << "freed under the running call";
        SetEvent(answer);
        EXPECT_TRUE(eventually(record.deleted, 1));
        EXPECT_EQ(record.ran.load(), 1);
        EXPECT_EQ(record.leftBehind.load(), inTime ? 0 : 1);
        CloseHandle(answer);
        EXPECT_EQ(platform::kernel::openHandles().threads, 0u);
    }
}

// A call kept by its caller past its thread's end is freed by the caller, after the thread.
TEST(DeviceCall, StartedAndPolledTheCallerTakesTheResultsAndFreesItLast) {
    Record record;
    HANDLE answer = CreateEventA(NULL, TRUE, FALSE, NULL);
    HangingCall* call = new HangingCall(record, answer);
    ASSERT_TRUE(call->start());
    EXPECT_FALSE(call->wait(20));
    EXPECT_FALSE(call->finished());
    SetEvent(answer);
    ASSERT_TRUE(call->wait(5000));
    EXPECT_TRUE(call->finished());
    EXPECT_TRUE(call->abandon()) << "finished: the results are the caller's";
    EXPECT_EQ(record.deleted.load(), 0);
    call->release();
    EXPECT_EQ(record.deleted.load(), 1);
    EXPECT_EQ(record.leftBehind.load(), 0);
    CloseHandle(answer);
    EXPECT_EQ(platform::kernel::openHandles().threads, 0u);
}

}  // namespace
