// WaitForSingleObject, MsgWaitForMultipleObjects and CloseHandle.
#include <windows.h>

#include <thread>

#include "kernel/Kernel.h"

using platform::kernel::Kernel;
using platform::kernel::KernelObject;

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return Kernel::instance().wait(&handle, 1, false, milliseconds);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask) {
    (void)wakeMask;  // no message queue here: input never ends the wait
    return Kernel::instance().wait(handles, count, waitAll != FALSE, milliseconds);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    Kernel& k = Kernel::instance();
    std::thread ended;
    HMODULE heldModule = nullptr;
    bool last;
    {
        std::unique_lock<std::mutex> guard;
        KernelObject* object = k.lockOpen(handle, &guard);
        if (object == nullptr) {
            return FALSE;
        }
        if (object->worker.joinable()) {
            // An ended thread is past its start routine and only leaving: wait for that, so
            // the caller may unload the code it ran. A running one goes on by itself.
            if (object->signalled) {
                ended = std::move(object->worker);
                heldModule = object->heldModule;
                object->heldModule = nullptr;
            } else {
                object->worker.detach();
            }
        }
        object->open = false;
        last = Kernel::unrefLocked(object);
        guard.unlock();
        if (last) {
            k.objects.free(object);
        }
    }
    if (ended.joinable()) {
        ended.join();
    }
    if (heldModule != nullptr) {
        FreeLibrary(heldModule);  // the thread that held it has left the module's code
    }
    return TRUE;
}
