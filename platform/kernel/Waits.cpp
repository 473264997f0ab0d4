// WaitForSingleObject, MsgWaitForMultipleObjects and CloseHandle.
#include <windows.h>

#include "kernel/Kernel.h"

using platform::kernel::Kernel;
using platform::kernel::KernelObject;

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return Kernel::instance().wait(&handle, 1, false, milliseconds);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask) {
    (void)wakeMask;  // no message queue here: input never ends the wait
    // BOOL is an integer, so a non-zero value other than TRUE also asks for all handles.
    return Kernel::instance().wait(handles, count, waitAll != FALSE, milliseconds);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    Kernel& k = Kernel::instance();
    // Held from lookup to unref, so no other thread taking this lock can remove the object in
    // between.
    std::lock_guard<std::mutex> guard(k.lock);
    KernelObject* object = k.lookup(handle);
    if (object == nullptr) {
        return FALSE;
    }
    // Leaves the table before its reference is dropped, so the table never holds a pointer to an
    // object already released.
    k.handles.erase(object);
    k.unref(object);
    return TRUE;
}
