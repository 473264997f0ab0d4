# What pulse-start.sh and pipewire-start.sh share, sourced by both: their arguments, and starting
# the server once its configuration is written.

# server_args "$@": dir (made, and absolute) and mode from the script's arguments, DIR [--exec].
server_args() {
    dir=${1:?usage: $(basename "$0") DIR [--exec]}
    mode=${2:-}
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
}

# server_start READY COMMAND...: with --exec becomes COMMAND in the foreground; otherwise starts
# it in the background (its PID in DIR/pid, its output in DIR/server.log) and returns once the
# command READY succeeds. A server that dies or does not answer within ten seconds fails the
# script with its log.
server_start() {
    local ready=$1 deadline=$((SECONDS + 10))
    shift
    if [ "$mode" = --exec ]; then
        exec "$@"
    fi
    "$@" </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    while [ "$SECONDS" -lt "$deadline" ]; do
        if "$ready"; then
            return 0
        fi
        if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "$(basename "$0"): the sound server did not answer; its log:" >&2
    cat "$dir/server.log" >&2 || true
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    exit 1
}
