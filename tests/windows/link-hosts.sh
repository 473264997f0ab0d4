#!/bin/sh
# link-hosts.sh ARCH INCLUDE_DIR LIB_DIR BIN_DIR WORK_DIR MINGW_CC
# Links tests/windows/LinkedHost.c against the import libraries in LIB_DIR the ways a Windows host
# developer would, and runs each program under Wine with qzvaudio.dll from BIN_DIR:
#   msvc          an MSVC-style link: clang for the msvc target, lld-link, qzvaudio.lib
#                 (/SAFESEH on x86, the MSVC default), no C runtime;
#   mingw         MinGW's gcc, -lqzvaudio (libqzvaudio.dll.a);
#   mingw-static  MinGW's g++ with -static (libqzvaudio.a), the host in C++ (LinkedHost.cpp):
#                 -static links its C++ runtime in, so it must import no libstdc++ or libgcc DLL.
# Each program must import qzvaudio.dll and exit 0; exit 77 when Wine has no output device. Each
# runs through run-under-wine.sh, which fails a crash in Windows code whatever its exit status
# and runs again only a death of Wine's own.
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
mingw_cxx=${mingw_cc%gcc*}g++${mingw_cc##*gcc}
"$mingw_cxx" -O2 -Wall -Wextra -Werror -I"$include" "$here/LinkedHost.cpp" \
             -o host-mingw-static.exe -static -L"$lib" -lqzvaudio
if "$objdump" -p host-mingw-static.exe | grep -qiE 'DLL Name: (libstdc\+\+|libgcc|libwinpthread)'; then
    echo "host-mingw-static.exe imports a MinGW runtime DLL: -static changed nothing" >&2
    exit 1
fi

status=0
for host in msvc mingw mingw-static; do
    if ! "$objdump" -p "host-$host.exe" | grep -q 'DLL Name: qzvaudio.dll'; then
        echo "host-$host.exe does not import qzvaudio.dll" >&2
        exit 1
    fi
    code=0
    WINEPATH="$bin" sh "$here/run-under-wine.sh" "host-$host.exe" || code=$?
    if [ "$code" = 77 ]; then
        status=77
    elif [ "$code" != 0 ]; then
        exit 1
    fi
done
exit $status
