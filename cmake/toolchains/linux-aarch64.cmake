# Cross-compiles for 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu); the tests run under
# qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QZV_LINUX_TRIPLET aarch64-linux-gnu)
set(QZV_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
