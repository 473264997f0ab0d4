# Cross-compiles for 32-bit ARM Linux, hard-float ABI (Debian: g++-arm-linux-gnueabihf); the
# tests run under qemu-arm (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QZV_LINUX_TRIPLET arm-linux-gnueabihf)
set(QZV_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
