#!/bin/sh
# echo-minute.sh ECHO LIBRARY [SECONDS [PREFILL_BYTES]]
# Runs the full-duplex example ECHO for SECONDS (60 unless given) on the sound server in
# PULSE_SERVER and fails if what it plays breaks once after its start. The server gets two null
# sinks of this run's own: a 441 Hz tone is played into one through LIBRARY, whose monitor the
# echo captures (PULSE_SOURCE), and the echo plays into the other (PULSE_SINK), whose monitor is
# recorded and searched for a break in the tone: silence cutting in, or a jump.
#
# Both sinks are fed by the library's own streams: a null sink keeps the pace its stream's
# buffering sets, and two sinks at different paces drift apart, as two sound cards' clocks do,
# which no prefill outlasts. One card capturing and playing keeps one clock.
set -eu
echo_host=$1 library=$2 seconds=${3:-60} prefill=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
format="--format=s16le --rate=44100 --channels=2"
tone_pid='' record_pid='' modules=''
cleanup() {
    for pid in $tone_pid $record_pid; do
        kill "$pid" 2>/dev/null || true
    done
    for module in $modules; do
        pactl unload-module "$module" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

if ! pactl info > /dev/null 2>&1; then
    echo "echo-minute.sh: no sound server answers (PULSE_SERVER): skipped"
    exit 77
fi

suffix=$$
for sink in in out; do
    modules="$modules $(pactl load-module module-null-sink sink_name=qzv_echo_${sink}_$suffix \
                        norewinds=1)"
done

# The tone, through the library, for as long as the echo and the recording run.
PULSE_SINK="qzv_echo_in_$suffix" python3 "$here/tone-check.py" play "$library" $((seconds + 4)) &
tone_pid=$!
parec -d "qzv_echo_out_$suffix.monitor" $format > "$work/heard.raw" &
record_pid=$!

# Two seconds more than the minute judged: the devices' start, and the tail dropped at the end.
PULSE_SOURCE="qzv_echo_in_$suffix.monitor" PULSE_SINK="qzv_echo_out_$suffix" \
    "$echo_host" $((seconds + 2)) $prefill
kill "$record_pid"
wait "$record_pid" 2>/dev/null || true
record_pid=''
python3 "$here/tone-check.py" check "$work/heard.raw" "$seconds"
