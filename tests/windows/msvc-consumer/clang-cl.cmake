# An MSVC-style toolchain without an SDK: clang-cl and lld-link for the msvc target, x86 unless
# -DQZV_MSVC_ARCH=x64. Enough for a host that needs no C runtime.
set(CMAKE_SYSTEM_NAME Windows)
if(QZV_MSVC_ARCH STREQUAL "x64")
    set(CMAKE_SYSTEM_PROCESSOR AMD64)
    set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
else()
    set(CMAKE_SYSTEM_PROCESSOR x86)
    set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
endif()
find_program(CMAKE_C_COMPILER clang-cl PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_LINKER lld-link REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
# No SDK: no program can be linked before the host's own, and no default libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QZV_MSVC_ARCH)
