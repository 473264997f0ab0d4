# What both Linux ARM toolchains share; each sets QZV_LINUX_TRIPLET first. Debian's cross
# compilers (g++-<triplet>) link against the multiarch packages of the target architecture
# (libasound2-dev:arm64 and the like, in /usr/lib/<triplet>), so nothing needs a sysroot of its
# own; the tests run under qemu-user.
set(CMAKE_C_COMPILER ${QZV_LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QZV_LINUX_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QZV_LINUX_TRIPLET})

# pkg-config reads the target architecture's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QZV_LINUX_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs are the build machine's; libraries, headers and packages come from the multiarch
# folders the compiler searches.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The tests run on the target architecture's own multiarch runtime (libc6:arm64, libstdc++6:arm64
# and so on, as on an ARM machine), which qemu finds in / without a -L prefix.
find_program(QZV_QEMU ${QZV_QEMU_NAME})
if(QZV_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QZV_QEMU})
endif()
