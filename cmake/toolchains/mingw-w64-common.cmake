# What both MinGW-w64 toolchains share; each sets QZV_MINGW_TRIPLET first.
# The win32 thread model: its runtime, linked into the DLL statically, needs only what Windows XP
# has (the posix model's winpthread imports GetTickCount64, Vista's). tests/windows builds the
# tests with the posix model, for std::thread.
set(CMAKE_C_COMPILER ${QZV_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QZV_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${QZV_MINGW_TRIPLET}-windres)

# Libraries and packages come from the toolchain's root; add the prefix of an installed Windows
# build with -DCMAKE_FIND_ROOT_PATH=<prefix> (and -DCMAKE_PREFIX_PATH=<prefix>).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QZV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QZV_WINE wine)
if(QZV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QZV_WINE})
endif()
