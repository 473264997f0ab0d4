# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian: mingw-w64); the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QZV_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model gives the tests std::thread; the DLL links its runtime statically.
set(CMAKE_C_COMPILER ${QZV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QZV_MINGW_TRIPLET}-g++-posix)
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
