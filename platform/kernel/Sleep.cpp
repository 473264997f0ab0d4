/*
 * Sleeps in real time, even under a TestClock; zero only yields the processor.
 */
#include <windows.h>

#include <chrono>
#include <thread>

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
