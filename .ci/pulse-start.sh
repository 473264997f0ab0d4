#!/usr/bin/env bash
# Starts a headless sound server for the device tests, private to one directory.
#
#   pulse-start.sh DIR          start it in the background, wait until it answers, print the
#                               PULSE_SERVER a client needs (eval it); the PID is in DIR/pid
#   pulse-start.sh DIR --exec   become the server in the foreground (tests that kill and
#                               restart a server of their own use this)
#
# The server has one null sink (the default sink) whose monitor is the default source, so
# what is played can be captured back. A loopback from a silent null source keeps the sink
# running from the start instead of stalling for a second. The sink does not rewind what it has
# mixed when a new stream starts, as a card cannot: what the monitor hears comes in the order
# and at the time a speaker would play it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sound-server.sh"

server_args "$@"

export XDG_RUNTIME_DIR="$dir"
export PULSE_RUNTIME_PATH="$dir"
export PULSE_STATE_PATH="$dir/state"
export HOME="$dir"
export PULSE_SERVER="unix:$dir/native"
mkdir -p "$PULSE_STATE_PATH"

# The socket comes last: once it accepts, the devices are in place.
cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=qzv_sink norewinds=1
load-module module-null-source source_name=qzv_silence
load-module module-loopback source=qzv_silence sink=qzv_sink latency_msec=20
set-default-sink qzv_sink
set-default-source qzv_sink.monitor
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
PA

args=(-n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no
      --log-target=stderr)

answers() {
    pactl info >/dev/null 2>&1
}

rm -f "$dir/native"
server_start answers pulseaudio "${args[@]}"
echo "export PULSE_SERVER='unix:$dir/native'"
