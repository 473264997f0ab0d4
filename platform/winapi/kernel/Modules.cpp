// GetModuleHandleExW, FreeLibrary and FreeLibraryAndExitThread over the dynamic loader: a
// module reference is a handle from dlopen, let go with dlclose.
#include <windows.h>

#include <dlfcn.h>
#include <link.h>

#include "kernel/Kernel.h"

namespace {

// The loaded object holding address, with a reference of its own on it; NULL when none does.
void* referenceTo(const void* address, bool pin) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return nullptr;
    }
    const int mode = RTLD_NOW | (pin ? RTLD_NODELETE : 0);
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        return dlopen(nullptr, mode);  // the program itself, which is never unloaded
    }
    return dlopen(map->l_name, mode | RTLD_NOLOAD);
}

}  // namespace

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (module == nullptr) {
        return FALSE;
    }
    *module = nullptr;
    void* reference = nullptr;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
        reference = referenceTo(moduleName, (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0);
    } else if (moduleName == nullptr) {
        reference = dlopen(nullptr, RTLD_NOW);
    }
    if (reference == nullptr) {
        return FALSE;
    }
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0) {
        dlclose(reference);  // the module is loaded, being asked about; it keeps its count
    }
    *module = reference;
    return TRUE;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    return module != nullptr && dlclose(module) == 0 ? TRUE : FALSE;
}

void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
    (void)exitCode;  // nobody asks a thread's exit code here
    // Unwinds to the start of the thread, which hands the reference to its object; see there.
    throw platform::kernel::ThreadExit{module};
}
