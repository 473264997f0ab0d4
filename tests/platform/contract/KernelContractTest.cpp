// What the library relies on from the kernel, in Win32 terms only: the same source runs against
// our stand-in on Linux and against Windows (Wine) on Windows. Real time, no test clock.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(KernelContract, AutoResetReleasesOneWaitManualResetStays) {
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    for (const Case c : {Case{FALSE, WAIT_TIMEOUT}, Case{TRUE, WAIT_OBJECT_0}}) {
        HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait) << "manual " << c.manualReset;
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
    HANDLE initiallySet = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
    CloseHandle(initiallySet);
}

TEST(KernelContract, WaitsOnSeveralHandles) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE both[] = {a, b};
    SetEvent(b);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, 0xBF), WAIT_OBJECT_0 + 1);
    SetEvent(a);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, 0xBF), WAIT_OBJECT_0);
    // Waiting for all also waits for input of the wake mask, and none comes to this thread.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 0, 0xBF), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    CloseHandle(a);
    CloseHandle(b);
}

// GetTickCount counts in steps of the system timer (about 16 ms on Windows, 1 ms in Wine and
// in our stand-in), so a wait of T ms may see it advance by one step less than T.
constexpr DWORD kTickStepMs = 16;

TEST(KernelContract, TimedOutWaitsTakeTheirTime) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    for (DWORD t : {1u, 30u, 100u}) {
        const DWORD before = GetTickCount();
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, t, 0xBF), WAIT_TIMEOUT);
        EXPECT_GE(GetTickCount() - before + kTickStepMs, t);
        const DWORD beforeEmpty = GetTickCount();
        EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, t, 0xBF), WAIT_TIMEOUT);
        EXPECT_GE(GetTickCount() - beforeEmpty + kTickStepMs, t);
        const DWORD beforeSleep = GetTickCount();
        Sleep(t);
        EXPECT_GE(GetTickCount() - beforeSleep + kTickStepMs, t);
    }
    CloseHandle(event);
}

DWORD WINAPI waitThenSignal(LPVOID parameter) {
    HANDLE* events = static_cast<HANDLE*>(parameter);
    const DWORD woken = WaitForSingleObject(events[0], INFINITE);
    SetEvent(events[1]);
    return woken;
}

DWORD WINAPI reportId(LPVOID parameter) {
    *static_cast<DWORD*>(parameter) = GetCurrentThreadId();
    return 0;
}

TEST(KernelContract, SetEventWakesABlockedWaiterOnce) {
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, waitThenSignal, events, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(events[1], 50), WAIT_TIMEOUT);  // still blocked
    EXPECT_TRUE(SetEvent(events[0]));
    EXPECT_EQ(WaitForSingleObject(events[1], 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);  // the wake used the signal up
    CloseHandle(thread);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

// Two threads blocked on one auto-reset event: each SetEvent releases one of them, never both.
TEST(KernelContract, AnAutoResetEventReleasesOneOfTwoWaitersPerSet) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE first[2] = {event, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE second[2] = {event, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE threads[2] = {CreateThread(nullptr, 0, waitThenSignal, first, 0, nullptr),
                         CreateThread(nullptr, 0, waitThenSignal, second, 0, nullptr)};
    const HANDLE released[2] = {first[1], second[1]};
    EXPECT_EQ(MsgWaitForMultipleObjects(2, released, FALSE, 50, 0xBF), WAIT_TIMEOUT);
    SetEvent(event);
    const DWORD one = MsgWaitForMultipleObjects(2, released, FALSE, 20000, 0xBF);
    ASSERT_LT(one - WAIT_OBJECT_0, 2u);
    const DWORD other = 1 - (one - WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(released[other], 50), WAIT_TIMEOUT) << "one set released both";
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(released[other], 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // each set was used up
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    for (HANDLE h : {first[1], second[1], event}) {
        CloseHandle(h);
    }
}

struct SetterArgs {
    HANDLE go;
    HANDLE event;
};

DWORD WINAPI setWhenGo(LPVOID parameter) {
    const SetterArgs* args = static_cast<const SetterArgs*>(parameter);
    WaitForSingleObject(args->go, INFINITE);
    SetEvent(args->event);
    return 0;
}

// A wait on two auto-reset events set at the same moment takes one signal; the other stays.
TEST(KernelContract, AWaitOnTwoEventsSetAtOnceTakesOneSignal) {
    for (int round = 0; round < 50; ++round) {
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                            CreateEventA(nullptr, FALSE, FALSE, nullptr)};
        SetterArgs args[2] = {{go, events[0]}, {go, events[1]}};
        HANDLE setters[2] = {CreateThread(nullptr, 0, setWhenGo, &args[0], 0, nullptr),
                             CreateThread(nullptr, 0, setWhenGo, &args[1], 0, nullptr)};
        SetEvent(go);
        const DWORD got = MsgWaitForMultipleObjects(2, events, FALSE, 20000, 0xBF);
        ASSERT_LT(got - WAIT_OBJECT_0, 2u) << "round " << round;
        for (HANDLE setter : setters) {
            EXPECT_EQ(WaitForSingleObject(setter, 20000), WAIT_OBJECT_0);
            CloseHandle(setter);
        }
        const DWORD taken = got - WAIT_OBJECT_0;
        EXPECT_EQ(WaitForSingleObject(events[taken], 0), WAIT_TIMEOUT) << "round " << round;
        EXPECT_EQ(WaitForSingleObject(events[1 - taken], 0), WAIT_OBJECT_0)
            << "round " << round << ": a signal was lost";
        for (HANDLE h : {go, events[0], events[1]}) {
            CloseHandle(h);
        }
    }
}

TEST(KernelContract, AThreadIsJoinedByWaitingOnIt) {
    DWORD seen = 0;
    DWORD given = 0;
    HANDLE thread = CreateThread(nullptr, 0, reportId, &seen, 0, &given);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_EQ(seen, given);  // written before the thread ended, seen after the join
    EXPECT_NE(given, 0u);
    EXPECT_NE(given, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(KernelContract, ClosingAThreadHandleLeavesTheThreadRunning) {
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, waitThenSignal, events, 0, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    SetEvent(events[0]);
    EXPECT_EQ(WaitForSingleObject(events[1], 20000), WAIT_OBJECT_0);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

struct ModuleExit {
    HMODULE module = nullptr;
    bool returned = false;  // set only if FreeLibraryAndExitThread came back
};

DWORD WINAPI exitLettingModuleGo(LPVOID parameter) {
    auto* exit = static_cast<ModuleExit*>(parameter);
    FreeLibraryAndExitThread(exit->module, 7);
    exit->returned = true;
    return 0;
}

// A thread of the library holds a reference on the module it runs in and lets it go as its
// last act: the reference is had by any address inside the module, and the thread ends there.
TEST(KernelContract, AThreadEndsLettingGoOfItsModuleReference) {
    static const char kInThisModule = 0;
    ModuleExit exit;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&kInThisModule), &exit.module));
    ASSERT_NE(exit.module, nullptr);
    HMODULE second = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&kInThisModule), &second));
    EXPECT_EQ(second, exit.module);
    EXPECT_TRUE(FreeLibrary(second));

    HANDLE thread = CreateThread(nullptr, 0, exitLettingModuleGo, &exit, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(exit.returned);
}

}  // namespace
