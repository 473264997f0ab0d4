// An event or a thread object of the stand-in's kernel, and a wait's place in its queue.
#pragma once

#include <windows.h>

#include <mutex>
#include <thread>

namespace platform {
namespace kernel {

enum class ObjectKind { Event, Thread };

struct Waiter;

// One blocked wait's place in the queue of one of the objects it waits on.
struct WaitLink {
    Waiter* waiter = nullptr;
    WaitLink* next = nullptr;
    WaitLink* prev = nullptr;
    DWORD index = 0;      // the object's place in the wait's list
    bool linked = false;  // the waiting thread only
};

// An event or a thread, in a slot of the object table; its handle is its address. Kept alive
// by its handle, by every wait in progress on it and, for a thread, by the running thread
// itself; its slot goes back to the table when the last of them lets go.
struct KernelObject {
    // Guards every field below. Taken alone, or before a waiter's parkLock.
    std::mutex lock;
    bool open = false;  // a handle refers to it
    ObjectKind kind = ObjectKind::Event;
    bool manualReset = false;
    bool signalled = false;  // event: set; thread: ended
    int refs = 0;
    // Thread: the running thread, set by CreateThread; CloseHandle joins it once it has ended,
    // so no thread of ours is still leaving our code when a host unloads it, and detaches it
    // otherwise.
    std::thread worker;
    // Thread: the module reference it let go with FreeLibraryAndExitThread, released once the
    // thread has been joined (CloseHandle), never by the thread itself.
    HMODULE heldModule = nullptr;
    // The waits blocked on this object, oldest first.
    WaitLink* head = nullptr;
    WaitLink* tail = nullptr;

    KernelObject* nextFree = nullptr;  // under the table's lock, while the slot is free
};

}  // namespace kernel
}  // namespace platform
