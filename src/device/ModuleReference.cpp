/*
 * Counts references on the library's own module so its code stays loaded while in use. An object
 * holds at most one, between take and release; each thread from createThread carries its own in a
 * heap ThreadStart, which runHoldingModule copies and deletes before calling the routine.
 */
#include "device/ModuleReference.h"

#include <new>

namespace {

// What a thread made by createThread runs, and the reference it lets go of at the end.
struct ThreadStart {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    HMODULE module;
};

DWORD WINAPI runHoldingModule(LPVOID parameter) {
    const ThreadStart start = *static_cast<ThreadStart*>(parameter);
    // Deleted before the routine runs, because FreeLibraryAndExitThread never returns and nothing
    // after it could clean up.
    delete static_cast<ThreadStart*>(parameter);
    const DWORD result = start.routine(start.parameter);
    FreeLibraryAndExitThread(start.module, result);
}

// Any address inside the module names it.
const char kInThisModule = 0;

HMODULE referenceOnThisModule() {
    HMODULE module = nullptr;
    // FROM_ADDRESS alone also raises the module's count, so each handle returned here is owed one
    // FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&kInThisModule), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace

ModuleReference::~ModuleReference() {
    release();
}

bool ModuleReference::take() {
    if (module_ == nullptr) {
        module_ = referenceOnThisModule();
    }
    return module_ != nullptr;
}

void ModuleReference::release() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

HANDLE ModuleReference::createThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    const HMODULE module = referenceOnThisModule();
    ThreadStart* start =
        module != nullptr ? new (std::nothrow) ThreadStart{routine, parameter, module} : nullptr;
    if (start == nullptr) {
        if (module != nullptr) {
            FreeLibrary(module);
        }
        return CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    }
    const HANDLE thread = CreateThread(nullptr, 0, runHoldingModule, start, 0, nullptr);
    if (thread == nullptr) {
        // No thread took over, so the record and reference are still ours; after a successful
        // start both belong to the new thread.
        delete start;
        FreeLibrary(module);
    }
    return thread;
}
