// COM initialisation for the calling thread.
#pragma once

#include <windows.h>
#include <unknwn.h>

// S_OK on a thread's first call, S_FALSE when COM was already initialised on it. Each
// successful call is matched by one CoUninitialize. reserved must be NULL.
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize(void);
