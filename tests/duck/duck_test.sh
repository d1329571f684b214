#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# ombrel-duck in a private PipeWire daemon of the test's own (its own runtime folder, a
# dummy driver at a quantum of 2048, a null sink "speakers", a virtual source "mic"; no
# hardware, no D-Bus, no session manager). Players and the recorder are linked with
# pw-link; levels are read with sox from a recording of the speakers' monitor.
#   duck_test.sh <ombrel-duck> <pipewire config> <folder for the recordings>
set -eu
duck=$1
conf=$2
keep=$3
. "$(dirname "$0")/private_pipewire.sh"
private_session

# Without settings it takes the factory preset "Voice-over Ducking"; --list needs no daemon.
"$duck" --list >"$work/list.txt"
grep -q '^9 *Duck Amount .* -15.0 dB$' "$work/list.txt" || fail "not the default preset: $(cat "$work/list.txt")"
# A bad setting is one line, before anything else.
if "$duck" --set "Duck Amount=loud" >"$work/out.txt" 2>&1; then fail "a bad value was accepted"; fi
[ "$(wc -l <"$work/out.txt")" -eq 1 ] || fail "a bad value gave more than one line: $(cat "$work/out.txt")"

# No daemon yet: a clear error, not a hang.
if "$duck" --mic mic --to speakers >"$work/out.txt" 2>&1; then fail "it ran without PipeWire"; fi
grep -q "cannot connect to PipeWire" "$work/out.txt" || fail "no clear error without PipeWire: $(cat "$work/out.txt")"
echo "without PipeWire: $(cat "$work/out.txt")"

start_daemon "$conf"

# Signals: music at -18 dBFS for 8 s; a voice at -6 dBFS from 2 s to 4.5 s; loud music at
# -3 dBFS; a click on both channels.
sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/music.wav" synth 8 sine 1000 gain -18
sox -V1 -n -r 48000 -c 1 -b 32 -e float "$work/voice.wav" synth 2.5 sine 300 gain -6 pad 2 3.5
sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/loud.wav" synth 3 sine 1000 gain -3
sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/click.wav" synth 0.001 square 1000 gain -6 pad 0.5 1

# An unknown microphone is an error, and nothing is created.
if "$duck" --mic no-such-mic --to speakers >"$work/out.txt" 2>&1; then fail "an unknown --mic was accepted"; fi
grep -q "no-such-mic" "$work/out.txt" || fail "the error does not name the microphone: $(cat "$work/out.txt")"
! pw-cli ls Node | grep -q '"ombrel-duck' || fail "an unknown --mic left a node behind"
echo "unknown --mic: $(cat "$work/out.txt")"

"$duck" --mic mic --to speakers --set "Duck Amount=-20" --set "Duck Threshold=-40" --meter >"$work/duck.log" 2>&1 &
duck_pid=$!
pids="$pids $duck_pid"
wait_links "ombrel-duck:monitor_FL>ombrel-duck.effect:music_FL" "ombrel-duck:monitor_FR>ombrel-duck.effect:music_FR" \
	"mic:capture_MONO>ombrel-duck.effect:mic_FL" "mic:capture_MONO>ombrel-duck.effect:mic_FR" \
	"ombrel-duck.effect:out_FL>speakers:playback_FL" "ombrel-duck.effect:out_FR>speakers:playback_FR"
# The microphone reaches the effect's sidechain alone.
! grep -A3 '^mic:capture_MONO' "$work/links.txt" | grep -q 'speakers\|music_\|playback' ||
	fail "the microphone is linked elsewhere: $(cat "$work/links.txt")"

# Music alone, under the voice, and after the release.
recorder "$work/ducked.wav"
play_music_and_voice "$work/music.wav" "$work/voice.wav"
sleep 8.6
stop_recording
# Times from the music's first sample on.
sox -V1 "$work/ducked.wav" "$work/ducked-from-start.wav" silence 1 1 -60d
cp "$work/ducked-from-start.wav" "$keep/duck-test-recording.wav"
check "music alone" "$(peak "$work/ducked-from-start.wav" 0.5 1.2)" -18 0.005
check "while the microphone plays" "$(peak "$work/ducked-from-start.wav" 2.8 1.4)" -38 0.05
check "after the release" "$(peak "$work/ducked-from-start.wav" 6 1.5)" -18 0.005
# The status line showed the ducking from the effect's own readout.
grep -q 'ducking  -20.0 dB' "$work/duck.log" || fail "--meter never showed the ducking: $(tail -c 300 "$work/duck.log")"

# Loud music with a silent microphone is not ducked.
recorder "$work/loud-out.wav"
player loud "$work/loud.wav"
wait_ports loud:output_FR
pw-link loud:output_FL ombrel-duck:playback_FL
pw-link loud:output_FR ombrel-duck:playback_FR
sleep 3.4
stop_recording
sox -V1 "$work/loud-out.wav" "$work/loud-from-start.wav" silence 1 1 -60d
check "loud music, silent microphone" "$(peak "$work/loud-from-start.wav" 0.2 2.5)" -3 0.005

# Latency: a click through ombrel-duck on the left, straight to the speakers on the right.
recorder "$work/click-out.wav"
player click "$work/click.wav"
wait_ports click:output_FR
pw-link click:output_FL ombrel-duck:playback_FL
pw-link click:output_FR speakers:playback_FR
sleep 1.8
stop_recording
sox -V1 "$work/click-out.wav" -t f32 "$work/click.raw"
python3 - "$work/click.raw" <<'PY' || fail "the click through ombrel-duck came late"
import array, sys
samples = array.array("f")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
def onset(channel):
    return next(i for i, v in enumerate(samples[channel::2]) if abs(v) > 0.1)
delay = onset(0) - onset(1)
print(f"latency against the direct path: {delay} samples")
sys.exit(delay != 0)
PY

# The microphone goes away: it says so and waits; it comes back: linked again.
mic_id=$(pw-cli ls Node | awk '/^\tid / { id = $2 } /node.name = "mic"$/ { sub(",", "", id); print id }')
[ -n "$mic_id" ] || fail "no id for the microphone"
pw-cli destroy "$mic_id" >/dev/null
tries=0
until grep -q "microphone went away" "$work/duck.log"; do
	tries=$((tries + 1)); [ $tries -lt 100 ] || fail "no word of the microphone's going: $(cat "$work/duck.log")"; sleep 0.1
done
sleep 0.5
kill -0 "$duck_pid" || fail "it ended when the microphone went away"
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = mic media.class = Audio/Source/Virtual
	audio.position = [ MONO ] audio.rate = 48000 object.linger = true
	adapter.auto-port-config = { mode = dsp monitor = true position = preserve } }' >/dev/null
wait_links "mic:capture_MONO>ombrel-duck.effect:mic_FL" "mic:capture_MONO>ombrel-duck.effect:mic_FR"
echo "microphone gone and back: relinked"

# SIGTERM: status 0, and its nodes are gone.
kill -TERM "$duck_pid"
status=0
wait "$duck_pid" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended it with status $status: $(cat "$work/duck.log")"
! pw-cli ls Node | grep -q '"ombrel-duck' || fail "its nodes outlived it: $(pw-cli ls Node | grep node.name)"
echo "SIGTERM: status 0, nodes gone"

# Without --mic and --to it follows the "default" metadata, as a session manager keeps it.
pw-metadata -n default 0 default.audio.sink '{"name":"speakers2"}' Spa:String:JSON >/dev/null
pw-metadata -n default 0 default.audio.source '{"name":"mic2"}' Spa:String:JSON >/dev/null
"$duck" --name ombrel-follow >"$work/follow.log" 2>&1 &
follow_pid=$!
pids="$pids $follow_pid"
wait_links "mic2:capture_MONO>ombrel-follow.effect:mic_FL" "ombrel-follow.effect:out_FL>speakers2:playback_FL" \
	"ombrel-follow.effect:out_FR>speakers2:playback_FR"
pw-metadata -n default 0 default.audio.sink '{"name":"speakers"}' Spa:String:JSON >/dev/null
wait_links "ombrel-follow.effect:out_FL>speakers:playback_FL" "ombrel-follow.effect:out_FR>speakers:playback_FR"
tries=0
while grep -A2 '^ombrel-follow.effect:out_FL' "$work/links.txt" | grep -q speakers2; do
	tries=$((tries + 1)); [ $tries -lt 50 ] || fail "still linked to the old default"; sleep 0.1
	pw-link -l >"$work/links.txt"
done
echo "defaults followed: speakers2, then speakers"
kill -INT "$follow_pid"
status=0
wait "$follow_pid" || status=$?
[ "$status" -eq 0 ] || fail "SIGINT ended it with status $status: $(cat "$work/follow.log")"
echo "SIGINT: status 0"
