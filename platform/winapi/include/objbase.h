// COM initialisation for the calling thread.
#pragma once

#ifndef QZV_WINAPI_WINDOWS_INCLUDED
#error "include <windows.h> first, as the platform's own headers require"
#endif
#include <unknwn.h>

// S_OK on a thread's first call, S_FALSE when COM was already initialised on it. Each
// successful call is matched by one CoUninitialize. reserved must be NULL.
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize(void);
