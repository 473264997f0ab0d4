#!/bin/sh
# OwnSoundServer.sh PULSE_START COMMAND...
# Runs COMMAND (a host under Wine) against a sound server of its own in DIR, a fresh folder
# (short, for the server's socket path), which the host
# stops, continues, kills and starts again as it goes: it writes DIR/ask.N holding one verb
# (stop, cont, kill, start) and waits for DIR/done.N. COMMAND's last argument is DIR as a
# Windows path. The server is continued and ended whatever happens; exit status is COMMAND's.
set -u
start=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/qzv-server.XXXXXX") || exit 1
pid() { cat "$dir/server/pid" 2>/dev/null; }
finish() {
    kill -CONT "$(pid)" 2>/dev/null
    kill "$(pid)" 2>/dev/null
    rm -rf "$dir"
}
trap finish EXIT
eval "$(bash "$start" "$dir/server")" || exit 1
export PULSE_SERVER

"$@" "Z:$dir" &
host=$!
n=1
while kill -0 "$host" 2>/dev/null; do
    if [ -f "$dir/ask.$n" ]; then
        case $(cat "$dir/ask.$n") in
            stop) kill -STOP "$(pid)" ;;
            cont) kill -CONT "$(pid)" ;;
            kill) kill -KILL "$(pid)" ;;
            start) bash "$start" "$dir/server" >/dev/null ;;
        esac
        touch "$dir/done.$n"
        n=$((n + 1))
    fi
    sleep 0.02
done
wait "$host"
