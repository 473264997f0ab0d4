// The COM base interface of the stand-in: reference counting and interface queries.
#pragma once

#ifndef QZV_WINAPI_WINDOWS_INCLUDED
#error "include <windows.h> first, as the platform's own headers require"
#endif

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
  public:
    // S_OK and *object set (with a reference added), or E_NOINTERFACE and *object NULL.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    // Return the new count; the object frees itself when it reaches 0.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;  // only Release deletes
};
typedef IUnknown* LPUNKNOWN;
