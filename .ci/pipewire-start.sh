#!/usr/bin/env bash
# Starts PipeWire headless with its PulseAudio-protocol server, private to one directory: the
# same shape as pulse-start.sh, for the rows that run on PipeWire.
#
#   pipewire-start.sh DIR          start it in the background, wait until it answers, print the
#                                  PULSE_SERVER a client needs (eval it); the PID is in DIR/pid
#   pipewire-start.sh DIR --exec   become the server in the foreground (tests that kill and
#                                  restart a server of their own use this)
#
# One process serves: the PipeWire daemon with the PulseAudio protocol loaded into it (what
# pipewire-pulse runs, in the graph's own process), so that one PID stops, continues or kills
# the whole server as it does PulseAudio's. It starts WirePlumber, the session manager that
# links streams to the sink, as its child; WirePlumber ends when it loses the daemon. The graph
# runs at 44.1 kHz with one null sink (the default sink) whose monitor is the default source.
# No real-time scheduling, no card, camera or Bluetooth monitor, no suspend on idle: the
# server touches nothing of the machine's, as pulse-start.sh's does not.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sound-server.sh"

server_args "$@"

export XDG_RUNTIME_DIR="$dir"
export PIPEWIRE_RUNTIME_DIR="$dir"
export PULSE_RUNTIME_PATH="$dir/pulse"
export XDG_CONFIG_HOME="$dir/config"
export XDG_STATE_HOME="$dir/state"
export XDG_DATA_HOME="$dir/data"
export HOME="$dir"
export PULSE_SERVER="unix:$dir/pulse/native"
unset PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR WIREPLUMBER_CONFIG_DIR DBUS_SESSION_BUS_ADDRESS
mkdir -p "$PULSE_RUNTIME_PATH" "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_STATE_HOME" \
    "$XDG_DATA_HOME"

cat >"$dir/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    mem.allow-mlock = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-protocol-pulse }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = qzv_sink
            node.description = "qzv null sink"
            media.class = Audio/Sink
            audio.rate = 44100
            audio.position = [ FL FR ]
            monitor.channel-volumes = true
            object.linger = true
            priority.driver = 1000
            priority.session = 1000
        }
    }
]
context.exec = [
    { path = "wireplumber" args = "-c $dir/wireplumber.conf" }
]
pulse.properties = {
    server.address = [ "unix:$dir/pulse/native" ]
}
CONF

# WirePlumber as shipped, less real-time scheduling, Bluetooth, what reaches for the machine's
# devices, the idle suspend and the desktop portal (no session bus here). A Lua file here
# replaces the shipped one of the same name.
cat >"$dir/wireplumber.conf" <<'CONF'
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
CONF
cat >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-enable-all.lua" <<'LUA'
default_access.properties["enable-flatpak-portal"] = false
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
LUA

# It serves once its socket accepts and WirePlumber has chosen the null sink as the default
# (before that, streams are not linked to it).
serves() {
    timeout 1 pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q qzv_sink &&
        info=$(pactl info 2>/dev/null)
}

rm -f "$dir/pulse/native" "$dir/pipewire-0" "$dir/pipewire-0.lock"
server_start serves pipewire -c "$dir/pipewire.conf"
if ! grep -q '^Default Source: qzv_sink.monitor$' <<<"$info"; then
    pactl set-default-source qzv_sink.monitor
fi
echo "export PULSE_SERVER='unix:$dir/pulse/native'"
