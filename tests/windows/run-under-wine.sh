#!/bin/sh
# run-under-wine.sh PROGRAM [ARGS...]
# Runs a Windows program under Wine ($WINE, or wine) and exits with its exit status, judged:
#   - a run whose output shows an unhandled exception (Wine's "wine: Unhandled ..." on standard
#     error, its debugger's "Unhandled exception: ..." on standard output) crashed in Windows
#     code: it fails with status 1 whatever its own status, which after such a crash can be 139,
#     1 or even 0;
#   - a run that dies of a signal with no such line is Wine's own death, not the program's (Wine
#     8's wineserver sends SIGQUIT at ExitProcess, which can reach winmm's device thread after
#     the program is done): it runs once more, and says so; a second death fails.
# What the program prints is passed on, standard error and output together.
set -u
wine=${WINE:-wine}
name=$(basename "$1")
log=$(mktemp)
trap 'rm -f "$log"' EXIT

attempt() {
    code=0
    "$wine" "$@" > "$log" 2>&1 || code=$?
    cat "$log"
    echo "$name: exit $code"
    if grep -qE '^(wine: Unhandled|Unhandled exception)' "$log"; then
        echo "$name: an unhandled exception in Windows code: failed, whatever its exit status" >&2
        exit 1
    fi
}

attempt "$@"
if [ "$code" -gt 128 ]; then
    echo "$name: Wine died of signal $((code - 128)) with no exception shown: running it once" \
         "more" >&2
    attempt "$@"
    if [ "$code" -gt 128 ]; then
        echo "$name: Wine died of signal $((code - 128)) again: failed" >&2
        exit 1
    fi
fi
exit "$code"
