// GetTickCount: the low 32 bits of the kernel's millisecond clock, real or manual (KernelClock.h).
#include <windows.h>

#include "kernel/Kernel.h"

using platform::kernel::Kernel;

DWORD WINAPI GetTickCount(void) {
    Kernel& k = Kernel::instance();
    std::lock_guard<std::mutex> guard(k.lock);
    return static_cast<DWORD>(k.nowLocked());
}
