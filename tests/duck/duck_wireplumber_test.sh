#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# ombrel-duck with WirePlumber as the session manager, in a private daemon (the test
# config without its "default" metadata, which WirePlumber keeps) and a private D-Bus
# session. It follows the defaults WirePlumber sets; players are linked by WirePlumber.
#   duck_wireplumber_test.sh <ombrel-duck> <pipewire config>
set -eu
duck=$1
. "$(dirname "$0")/private_pipewire.sh"
private_session

awk '/\{ factory = metadata/ { skip = 1 } skip && /^    \}/ { skip = 0; next } !skip' "$2" >"$work/pipewire.conf"
start_daemon "$work/pipewire.conf"
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/dbus.txt" 2>/dev/null
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/dbus.txt")
export DBUS_SESSION_BUS_ADDRESS
pids="$pids $(sed -n 2p "$work/dbus.txt")"
wireplumber </dev/null >"$work/wireplumber.log" 2>&1 &
pids="$pids $!"

# The defaults as a user picks them in the desktop's settings.
default() { # key node
	tries=0
	until pw-metadata -n default 0 "default.configured.audio.$1" "{\"name\":\"$2\"}" Spa:String:JSON >/dev/null 2>&1 &&
		pw-metadata -n default 2>/dev/null | grep -q "key:'default.audio.$1' value:'{\"name\":\"$2\"}'"; do
		tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "WirePlumber did not take $2 as the default $1"; sleep 0.1
	done
}
default sink speakers
default source mic

"$duck" --set "Duck Amount=-20" --set "Duck Threshold=-40" >"$work/duck.log" 2>&1 &
duck_pid=$!
pids="$pids $duck_pid"
wait_links "mic:capture_MONO>ombrel-duck.effect:mic_FL" "ombrel-duck.effect:out_FL>speakers:playback_FL" \
	"ombrel-duck.effect:out_FR>speakers:playback_FR" "ombrel-duck:monitor_FL>ombrel-duck.effect:music_FL"

sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/music.wav" synth 8 sine 1000 gain -18
sox -V1 -n -r 48000 -c 1 -b 32 -e float "$work/voice.wav" synth 2.5 sine 300 gain -6 pad 2 3.5
# The recording, by hand from the speakers' monitor (WirePlumber's linking of a recorder is
# not what this tests).
recorder "$work/out.wav"
# The music goes where WirePlumber puts a stream aimed at the "Ombrel Ducker" device; once it
# is linked, the voice goes into the test microphone by hand (a virtual source is no
# playback target). The ducking is measured from where it starts in the recording, so that
# however long WirePlumber and the players take, the levels are read at the right places.
pw-play -P '{ node.name = music }' --target ombrel-duck "$work/music.wav" </dev/null >/dev/null 2>&1 &
music=$!
pids="$pids $music"
wait_links "music:output_FL>ombrel-duck:playback_FL" "music:output_FR>ombrel-duck:playback_FR"
pw-play -P '{ node.name = voice node.autoconnect = false adapter.auto-port-config = { mode = dsp }
	audio.rate = 48000 }' "$work/voice.wav" </dev/null >/dev/null 2>&1 &
pids="$pids $!"
wait_ports voice:output_MONO
pw-link voice:output_MONO mic:input_MONO
# The recording ends once the music has played to its end.
wait_ended "$music" "the music player"
stop_recording
sox -V1 "$work/out.wav" "$work/from-start.wav" silence 1 1 -60d
onset=$(duck_onset "$work/from-start.wav" 1 -38)
[ -n "$onset" ] || fail "WirePlumber: the music was never ducked to -38 dBFS"
# The voice starts 2 s after its player, which starts once the music plays.
awk -v t="$onset" 'BEGIN { exit !(t >= 2 && t <= 3.6) }' || fail "WirePlumber: ducked from $onset s"
check "WirePlumber: music alone" "$(peak "$work/from-start.wav" 0.5 1.2)" -18 0.005
check "WirePlumber: while the microphone plays (ducked from $onset s)" \
	"$(peak "$work/from-start.wav" "$(awk -v t="$onset" 'BEGIN { print t + 0.1 }')" 1.4)" -38 0.05
check "WirePlumber: after the release" \
	"$(peak "$work/from-start.wav" "$(awk -v t="$onset" 'BEGIN { print t + 3.2 }')" 1)" -18 0.005

# A new default microphone is followed.
default source mic2
wait_links "mic2:capture_MONO>ombrel-duck.effect:mic_FL" "mic2:capture_MONO>ombrel-duck.effect:mic_FR"
echo "WirePlumber: the new default microphone followed"

# ombrel-duck as the default output: applications play into it, it plays on the speakers.
default sink ombrel-duck
pw-play -P '{ node.name = app }' "$work/music.wav" </dev/null >/dev/null 2>&1 &
pids="$pids $!"
wait_links "app:output_FL>ombrel-duck:playback_FL" "ombrel-duck.effect:out_FL>speakers:playback_FL"
echo "WirePlumber: as the default output, into ombrel-duck and on to the speakers"

kill -TERM "$duck_pid"
status=0
wait "$duck_pid" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended it with status $status"
echo "WirePlumber: SIGTERM, status 0"
