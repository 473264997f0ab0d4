#!/bin/sh
# Compiler launcher for the Windows tests: runs the toolchain's win32 thread-model driver given as
# $1 in its posix variant instead, whose runtime has std::thread. The DLL keeps the win32 model.
driver=$1
shift
exec "${driver%-win32}-posix" "$@"
