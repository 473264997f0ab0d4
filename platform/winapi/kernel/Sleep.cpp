// Sleep: Sleep(0) yields; longer sleeps are waits on nothing, so they follow the manual clock when
// one is in force.
#include <windows.h>

#include <thread>

#include "kernel/Kernel.h"

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    platform::kernel::Kernel::instance().wait(nullptr, 0, false, milliseconds);
}
