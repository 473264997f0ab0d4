// CoInitialize / CoUninitialize: a per-thread count. Nothing in the stand-in needs COM to be
// initialised; the count only lets a thread learn that it already was.
#include <windows.h>
#include <objbase.h>

namespace {

thread_local int tComInitCount = 0;

}  // namespace

HRESULT WINAPI CoInitialize(LPVOID reserved) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    return tComInitCount++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize(void) {
    if (tComInitCount > 0) {
        --tComInitCount;
    }
}
