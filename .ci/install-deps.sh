#!/usr/bin/env bash
# Installs from Debian's packages what a fresh Debian 12 lacks to build qzvaudio, run its demo and
# its tests (device tests, valgrind runs and benchmarks included). The one package list: the
# README's first command and CI both run this.
#   bash .ci/install-deps.sh            the library, the tool, tests, benchmarks, a sound server
#   bash .ci/install-deps.sh --all      also the 32-bit, Windows (MinGW-w64, Wine) and fuzzing kits
set -euo pipefail

all=false
case "${1:-}" in
    --all) all=true ;;
    "") ;;
    *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac

packages=(
    # build
    cmake make g++ pkg-config binutils
    # the library's real devices, and the tool's sound files and manual page
    libasound2-dev libsndfile1-dev groff-base
    # the sound server's own protocol: headers only, libpulse is loaded at run time
    libpulse-dev
    # tests and benchmarks; PortAudio and SDL2 only as the benchmark's peers
    libgtest-dev libgmock-dev libbenchmark-dev valgrind gdb portaudio19-dev libsdl2-dev
    # a headless sound server for the device tests, and the writers of its pipes the tool reads
    pulseaudio pulseaudio-utils libasound2-plugins sox alsa-utils
    # the same rows on PipeWire's PulseAudio-protocol server (.ci/pipewire-start.sh)
    pipewire wireplumber
    # the Python example host, and the echo example's check
    python3
)
if $all; then
    packages+=(
        # the 32-bit build compiles GoogleTest from its sources; clang and its libFuzzer runtime
        # build the fuzzers. g++-12-multilib, not g++-multilib: that one conflicts with every
        # cross compiler below, and what it adds (/usr/include/asm for -m32) comes from the
        # 32-bit kernel headers instead.
        g++-12-multilib linux-libc-dev:i386 googletest clang libclang-rt-14-dev
        # the ARM builds (arm64, armhf): Debian's cross compilers, the target architectures'
        # alsa-lib and libsndfile, and qemu-user to run their tests on their own C++ runtime and
        # ALSA plugins (the host's ALSA configuration hooks in a plugin of each architecture)
        g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user libstdc++6:arm64 libstdc++6:armhf
        libasound2-dev:arm64 libasound2-dev:armhf libsndfile1-dev:arm64 libsndfile1-dev:armhf
        libasound2-plugins:arm64 libasound2-plugins:armhf
        # the Windows DLL and the Wine it is tested under; llvm-dlltool makes its MSVC import
        # library, lld-link links an MSVC-style host against it
        mingw-w64 wine wine32 wine64 llvm lld
        # the Debian packages (cpack --preset deb) and their check
        dpkg-dev file lintian
    )
fi

sudo=()
if [ "$(id -u)" != 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if $all; then
    # Wine's 32-bit half comes from the i386 architecture; the ARM builds' libraries from
    # arm64 and armhf.
    for arch in i386 arm64 armhf; do
        "${sudo[@]}" dpkg --add-architecture "$arch"
    done
fi
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
