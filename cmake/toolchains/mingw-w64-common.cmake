# What both MinGW-w64 toolchains share; each sets QZV_MINGW_TRIPLET first.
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
