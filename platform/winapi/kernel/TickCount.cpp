// GetTickCount: the low 32 bits of the kernel's millisecond clock, real or manual (KernelClock.h).
#include <windows.h>

#include "kernel/Kernel.h"

DWORD WINAPI GetTickCount(void) {
    return static_cast<DWORD>(platform::kernel::Kernel::instance().readClock().now);
}
