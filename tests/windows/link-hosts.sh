#!/bin/sh
# link-hosts.sh ARCH INCLUDE_DIR LIB_DIR BIN_DIR WORK_DIR MINGW_CC
# Links tests/windows/LinkedHost.c against the import libraries in LIB_DIR the ways a Windows host
# developer would, and runs each program under Wine with qzvaudio.dll from BIN_DIR:
#   msvc          an MSVC-style link: clang for the msvc target, lld-link, qzvaudio.lib
#                 (/SAFESEH on x86, the MSVC default), no C runtime;
#   mingw         MinGW's gcc, -lqzvaudio (libqzvaudio.dll.a);
#   mingw-static  the same with -static (libqzvaudio.a).
# Each program must import qzvaudio.dll and exit 0; exit 77 when Wine has no output device.
set -eu
arch=$1 include=$2 lib=$3 bin=$4 work=$5 mingw_cc=$6
here=$(cd "$(dirname "$0")" && pwd)
objdump=${mingw_cc%-gcc*}-objdump
mkdir -p "$work"
cd "$work"

case $arch in
    x86) target=i686-pc-windows-msvc machine=x86 dlltool=i386 safeseh=/safeseh
         sleep=Sleep@4 exit=ExitProcess@4 ;;
    x64) target=x86_64-pc-windows-msvc machine=x64 dlltool=i386:x86-64 safeseh=
         sleep=Sleep exit=ExitProcess ;;
    *) echo "usage: $0 x86|x64 INCLUDE_DIR LIB_DIR BIN_DIR WORK_DIR MINGW_CC" >&2; exit 2 ;;
esac

# kernel32's two functions the host calls, in MSVC's import format.
printf 'LIBRARY kernel32.dll\nEXPORTS\n    %s\n    %s\n' "$sleep" "$exit" > kernel32.def
llvm-dlltool -m "$dlltool" -k -d kernel32.def -l kernel32.lib
clang --target="$target" -ffreestanding -O2 -Wall -Wextra -Werror -DQZV_NO_CRT -I"$include" \
      -c "$here/LinkedHost.c" -o host-msvc.obj
lld-link /nologo /machine:"$machine" $safeseh /subsystem:console /entry:host_entry \
         /nodefaultlib /out:host-msvc.exe host-msvc.obj "$lib/qzvaudio.lib" kernel32.lib

"$mingw_cc" -O2 -Wall -Wextra -Werror -I"$include" "$here/LinkedHost.c" -o host-mingw.exe \
            -L"$lib" -lqzvaudio
"$mingw_cc" -O2 -Wall -Wextra -Werror -I"$include" "$here/LinkedHost.c" -o host-mingw-static.exe \
            -static -L"$lib" -lqzvaudio

status=0
for host in msvc mingw mingw-static; do
    if ! "$objdump" -p "host-$host.exe" | grep -q 'DLL Name: qzvaudio.dll'; then
        echo "host-$host.exe does not import qzvaudio.dll" >&2
        exit 1
    fi
    code=0
    WINEPATH="$bin" wine "host-$host.exe" || code=$?
    echo "host-$host.exe: exit $code"
    if [ "$code" -gt 128 ] && [ "$code" != 77 ]; then
        # Wine's own process died of a signal (seen once in about ten runs: a segmentation
        # fault of the Unix process, not an exit code of the host's). Run it once more, and
        # say so; a second death, or any exit code of the host's, fails.
        echo "host-$host.exe: wine died of signal $((code - 128)); running it once more" >&2
        code=0
        WINEPATH="$bin" wine "host-$host.exe" || code=$?
        echo "host-$host.exe: exit $code"
    fi
    if [ "$code" = 77 ]; then
        status=77
    elif [ "$code" != 0 ]; then
        exit 1
    fi
done
exit $status
