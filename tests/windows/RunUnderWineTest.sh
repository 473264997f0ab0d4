#!/bin/sh
# How run-under-wine.sh judges a run, against a stand-in for wine that behaves, attempt by
# attempt, as a plan says: a crash shown in the output fails whatever the exit status and is
# never run again; a death by signal with nothing shown runs once more, and says so.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in: each call takes the next word of $PLAN.
cat > "$work/wine" <<'FAKE'
#!/bin/sh
count=$(cat "$WORK/count" 2>/dev/null || echo 0)
count=$((count + 1))
echo "$count" > "$WORK/count"
set -- $PLAN
shift $((count - 1))
case $1 in
    ok) echo "played"; exit 0 ;;
    nodevice) exit 77 ;;
    signal) exit 139 ;;
    crash0) echo "wine: Unhandled page fault on read access to 00000000 at address 0040162E" \
                 "(thread 0024), starting debugger..." >&2; exit 0 ;;
    crash139) echo "wine: Unhandled page fault on read access to 00000000 at address 0040162E" \
                   "(thread 0024), starting debugger..." >&2; exit 139 ;;
    debugger0) echo "Unhandled exception: page fault on write access to 0x00000000 in 32-bit code" \
                    "(0x0040162e)."; exit 0 ;;
esac
FAKE
chmod +x "$work/wine"

failures=0
# plan | expected status | expected attempts | a line the log must hold ("" for none)
while IFS='|' read -r plan status attempts line; do
    rm -f "$work/count"
    got=0
    output=$(WINE="$work/wine" WORK="$work" PLAN="$plan" sh "$here/run-under-wine.sh" host.exe 2>&1) \
        || got=$?
    ran=$(cat "$work/count")
    if [ "$got" != "$status" ] || [ "$ran" != "$attempts" ] \
       || { [ -n "$line" ] && ! printf '%s\n' "$output" | grep -q "$line"; }; then
        echo "FAILED: plan '$plan': status $got after $ran attempts, wanted $status after" \
             "$attempts${line:+ and a line '$line'}; output:"
        printf '%s\n' "$output"
        failures=$((failures + 1))
    fi
done <<'CASES'
ok|0|1|
nodevice|77|1|
signal ok|0|2|died of signal 11 with no exception shown: running it once more
signal signal|1|2|died of signal 11 again
crash0|1|1|unhandled exception
crash139 ok|1|1|unhandled exception
debugger0|1|1|unhandled exception
signal crash0|1|2|unhandled exception
CASES
[ "$failures" = 0 ] && echo "run-under-wine.sh: every plan judged as it should be"
exit "$failures"
