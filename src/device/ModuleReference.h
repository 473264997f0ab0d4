// A reference on the module this code is in (the DLL, the shared library), so that a host
// unloading the library cannot take away code that a thread of ours, or a device's callback,
// may still run. Taken by whoever starts such code while the host still has the library loaded
// (it is calling in), and let go once that code is done: by the thread itself as its very last
// act, through FreeLibraryAndExitThread, which never returns into the module.
#pragma once

#include <windows.h>

class ModuleReference {
  public:
    ModuleReference() = default;
    // Releases.
    ~ModuleReference();
    ModuleReference(const ModuleReference&) = delete;
    ModuleReference& operator=(const ModuleReference&) = delete;

    // Takes one reference, if none is held yet; false when the platform gives none.
    bool take();
    // Lets it go: tests, releases, clears. Only from code that something else keeps loaded
    // after it (a host's call into the library, or another reference).
    void release();

    // CreateThread for routine(parameter), the thread holding a reference of its own from
    // before it starts until it has left routine; its handle, or NULL. Should no reference or
    // no memory for the hand-over be had, the thread runs without one.
    static HANDLE createThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter);

  private:
    HMODULE module_ = nullptr;
};
