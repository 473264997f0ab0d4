// Base types and the kernel subset (threads, events, waits, ticks) of the Win32 stand-in.
// Widths follow the platform: WORD 16-bit, DWORD/UINT 32-bit unsigned, LONG/HRESULT 32-bit
// signed, *_PTR and handles pointer-sized.
#pragma once
// The other stand-in headers refuse to be included without this one first, as the real ones do.
#define QZV_WINAPI_WINDOWS_INCLUDED

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::uint32_t ULONG;
typedef std::int32_t LONG;
typedef std::int32_t BOOL;
typedef std::int32_t HRESULT;
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::size_t SIZE_T;
typedef char CHAR;
typedef void* HANDLE;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef char* LPSTR;

static_assert(sizeof(WORD) == 2, "WORD is 16 bits");
static_assert(sizeof(DWORD) == 4 && sizeof(UINT) == 4 && sizeof(ULONG) == 4, "32-bit unsigned");
static_assert(sizeof(LONG) == 4 && sizeof(HRESULT) == 4, "32-bit signed");
static_assert(sizeof(UINT_PTR) == sizeof(void*) && sizeof(DWORD_PTR) == sizeof(void*),
              "*_PTR types are pointer-sized");
static_assert(sizeof(HANDLE) == sizeof(void*), "handles are pointer-sized");

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef const GUID* LPCGUID;
typedef const GUID& REFIID;
typedef const GUID& REFGUID;
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// HRESULTs: negative means failure.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))

// ---- Kernel: threads, events, waits, time -------------------------------------------------

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

// Wake-mask bits of MsgWaitForMultipleObjects. There is no message queue in the stand-in, so
// the mask is accepted and never ends a wait.
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u

// Starts a thread running start(parameter) at once (creationFlags must be 0). Returns its
// handle, which WaitForSingleObject joins, or NULL. stackSize 0 means the default.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                           LPDWORD threadId);

// The calling thread's id: unique in the process, never 0, and for a thread made by
// CreateThread the value CreateThread stored in *threadId.
DWORD WINAPI GetCurrentThreadId(void);

// An event: manual-reset stays signalled until ResetEvent; auto-reset releases one waiter.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// Waits for an event to be signalled or a thread to end. WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED (bad handle). A satisfied wait on an auto-reset event resets it. A wait that
// times out after T ms has seen GetTickCount advance by at least T.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The same over up to MAXIMUM_WAIT_OBJECTS handles: WAIT_OBJECT_0 + the index of the first
// signalled one. With waitAll TRUE it waits for all of them and for input in the wake mask,
// which never comes here, so it times out. With count 0 it waits out its time-out.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask);

// Closes an event or thread handle (a thread handle does not stop its thread).
BOOL WINAPI CloseHandle(HANDLE handle);

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD WINAPI GetTickCount(void);

// Sleep(0) yields the rest of the time slice.
void WINAPI Sleep(DWORD milliseconds);

// ---- Modules: the library's hold on its own code --------------------------------------------

// A loaded module: the shared library or the program holding some code.
typedef void* HMODULE;

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is an address inside the module
// wanted; otherwise only NULL (the program) is known here. Takes a reference on the module,
// which then stays loaded until FreeLibrary lets it go (PIN: for the life of the process;
// UNCHANGED_REFCOUNT: takes none). TRUE with *module set, or FALSE with it NULL.
BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// Lets one reference go; the module is unloaded with its last.
BOOL WINAPI FreeLibrary(HMODULE module);
// Lets one reference go and ends the calling thread, which must be one CreateThread made:
// the code that called it is never returned to. Here the reference goes once the thread has
// ended and its handle is closed; a thread whose handle was closed while it ran keeps its
// reference, and the module stays loaded for the life of the process.
[[noreturn]] void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
