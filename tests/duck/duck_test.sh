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

# Its --set became the remembered settings.
"$duck" --list >"$work/list.txt"
grep -q '^9 *Duck Amount .* -20.0 dB$' "$work/list.txt" || fail "the settings were not remembered: $(cat "$work/list.txt")"

# Live control: the factory preset (Duck Amount -15 dB) while the microphone plays, then
# "Duck Amount" -30 by set-param: the output goes from -33 to -48 dBFS, with no restart.
sox -V1 -n -r 48000 -c 1 -b 32 -e float "$work/voice-long.wav" synth 9 sine 300 gain -6
"$duck" --mic mic --to speakers --preset "Voice-over Ducking" >"$work/live.log" 2>&1 &
live_pid=$!
pids="$pids $live_pid"
wait_links "ombrel-duck:monitor_FL>ombrel-duck.effect:music_FL" "mic:capture_MONO>ombrel-duck.effect:mic_FL" \
	"ombrel-duck.effect:out_FL>speakers:playback_FL" "ombrel-duck.effect:out_FR>speakers:playback_FR"
effect=$(node_id ombrel-duck.effect)
[ -n "$effect" ] || fail "no effect node"
wait_props "$effect" "Duck Amount" -15.000000
recorder "$work/live.wav"
play_music_and_voice "$work/music.wav" "$work/voice-long.wav"
sleep 3
# Meanwhile its readouts, published on the effect node for other clients: the ducker's gain
# at -15 dB, the voice's peak at -6 dBFS.
readout() { pw-cli info "$effect" | awk -F'"' -v k="ombrel.readout.$1" '$0 ~ k { print $2 }'; }
duck_gain=$(readout duck-gain)
mic_peak=$(readout mic-peak)
awk -v g="$duck_gain" -v m="$mic_peak" 'BEGIN { exit !(g > 0.175 && g < 0.18 && m > 0.49 && m < 0.51) }' ||
	fail "published readouts: duck-gain $duck_gain (expected 0.178), mic-peak $mic_peak (expected 0.501)"
echo "published readouts while ducking: duck-gain $duck_gain, mic-peak $mic_peak"
pw-cli set-param "$effect" Props '{ params = [ "Duck Amount" -30 ] }' >/dev/null
wait_props "$effect" "Duck Amount" -30.000000
sleep 5.6
stop_recording
sox -V1 "$work/live.wav" "$work/live-from-start.wav" silence 1 1 -60d
check "set-param: before, Duck Amount -15" "$(peak "$work/live-from-start.wav" 1 1.5)" -33 0.05
check "set-param: after, Duck Amount -30" "$(peak "$work/live-from-start.wav" 5 2.5)" -48 0.05
kill -0 "$live_pid" && [ "$(node_id ombrel-duck.effect)" = "$effect" ] || fail "set-param restarted the ducker"

# What enum-params shows, given back to set-param, gives the same settings.
pw-cli set-param "$effect" Props '{ params = [ "Gain" -3.5 "Pan" -30 "Width" 150 "Mono" true "Duck Release" 900 ] }' \
	>/dev/null
wait_props "$effect" "Duck Release" 900.000000
saved=$(props_of "$effect")
pw-cli set-param "$effect" Props '{ params = [ "Gain" 0 "Pan" 0 "Width" 100 "Mono" false "Duck Release" 400 ] }' >/dev/null
wait_props "$effect" "Duck Release" 400.000000
pw-cli set-param "$effect" Props "{ params = [ $saved ] }" >/dev/null
wait_props "$effect" "Duck Release" 900.000000
[ "$(props_of "$effect")" = "$saved" ] || fail "enum-params did not round-trip: $saved, then $(props_of "$effect")"
echo "enum-params round trip: $saved"

# An unknown title or a value that is no number: an error on the core, and nothing changes.
pw-cli set-param "$effect" Props '{ params = [ "Gain" -6 "Loudness" 3 ] }' >/dev/null
pw-cli set-param "$effect" Props '{ params = [ "Gain" "loud" ] }' >/dev/null
wait_line "$work/pipewire.log" "error .*unknown parameter 'Loudness'"
wait_line "$work/pipewire.log" "error .*the value of 'Gain' is not a number"
[ "$(props_of "$effect")" = "$saved" ] || fail "a refused set-param changed something: $(props_of "$effect")"
echo "refused set-param: $(grep -o "unknown parameter 'Loudness'" "$work/pipewire.log" | head -1), settings kept"

# Remembered: SIGTERM, then a start without options keeps the change.
kill -TERM "$live_pid"
wait "$live_pid" || fail "SIGTERM after set-param: status $?"
"$duck" --mic mic --to speakers >"$work/again.log" 2>&1 &
again_pid=$!
pids="$pids $again_pid"
wait_links "ombrel-duck.effect:out_FL>speakers:playback_FL"
effect=$(node_id ombrel-duck.effect)
wait_props "$effect" "Duck Amount" -30.000000
[ "$(props_of "$effect")" = "$saved" ] || fail "the remembered settings differ: $(props_of "$effect")"
kill -TERM "$again_pid"
wait "$again_pid" || fail "SIGTERM: status $?"
echo "remembered across a restart: Duck Amount -30, Duck Release 900"

# A damaged remembered file: one line of warning, the factory preset, the file set aside.
remembered="$XDG_CONFIG_HOME/ombrel/ombrel-duck.vstpreset"
printf 'damaged' >"$remembered"
"$duck" --list >"$work/list.txt" 2>"$work/warning.txt"
[ "$(wc -l <"$work/warning.txt")" -eq 1 ] && grep -q 'Voice-over Ducking' "$work/warning.txt" ||
	fail "no one-line warning for a damaged file: $(cat "$work/warning.txt")"
grep -q '^9 *Duck Amount .* -15.0 dB$' "$work/list.txt" || fail "not the factory preset: $(cat "$work/list.txt")"
[ "$(cat "$remembered.bad")" = damaged ] && [ ! -e "$remembered" ] || fail "the damaged file was not set aside"
echo "damaged remembered file: $(cat "$work/warning.txt")"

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

# It never ducks under its own output. Without a microphone the session may offer a sink's
# monitor as the default source: refused, said once, and the music passes unducked. The
# speakers here drive the graph, as a sound card does, so that their monitor carries the
# last cycle's output back (the old ombrel-duck ducked that by the full -15 dB: -33 dBFS).
for node in mic mic2; do pw-cli destroy "$(node_id $node)" >/dev/null; done
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = card media.class = Audio/Sink
	audio.position = [ FL FR ] audio.rate = 48000 node.driver = true priority.driver = 40000 object.linger = true
	monitor.channel-volumes = false adapter.auto-port-config = { mode = dsp monitor = true position = preserve } }' \
	>/dev/null
wait_ports card:monitor_FR
pw-metadata -n default 0 default.audio.sink '{"name":"card"}' Spa:String:JSON >/dev/null
pw-metadata -n default 0 default.audio.source '{"name":"card"}' Spa:String:JSON >/dev/null
sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/music3.wav" synth 3 sine 1000 gain -18
"$duck" --name ombrel-self >"$work/self.log" 2>&1 &
self_pid=$!
pids="$pids $self_pid"
wait_links "ombrel-self:monitor_FL>ombrel-self.effect:music_FL" "ombrel-self.effect:out_FL>card:playback_FL" \
	"ombrel-self.effect:out_FR>card:playback_FR"
wait_line "$work/self.log" "no microphone: the default source is the monitor of card; waiting for one"
recorder "$work/self.wav" card
player music3 "$work/music3.wav"
wait_ports music3:output_FR
pw-link music3:output_FL ombrel-self:playback_FL
pw-link music3:output_FR ombrel-self:playback_FR
sleep 3.4
stop_recording
pw-link -l >"$work/links.txt"
! grep -q 'ombrel-self.effect:mic_' "$work/links.txt" || fail "a monitor reached the sidechain: $(cat "$work/links.txt")"
sox -V1 "$work/self.wav" "$work/self-from-start.wav" silence 1 1 -60d
check "no microphone, the default source the speakers' monitor" "$(peak "$work/self-from-start.wav" 0.5 2)" -18 0.005
[ "$(grep -c 'no microphone' "$work/self.log")" -eq 1 ] || fail "the waiting message came more than once: $(cat "$work/self.log")"
# A real source that appears is taken.
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = mic3 media.class = Audio/Source/Virtual
	audio.position = [ MONO ] audio.rate = 48000 object.linger = true
	adapter.auto-port-config = { mode = dsp monitor = true position = preserve } }' >/dev/null
wait_links "mic3:capture_MONO>ombrel-self.effect:mic_FL" "mic3:capture_MONO>ombrel-self.effect:mic_FR"
echo "a microphone that appears is taken: mic3"
kill -TERM "$self_pid"
wait "$self_pid" || fail "SIGTERM: status $?"

# Naming the monitor of its own sink, or of the speakers it plays to, is refused.
for args in "--mic speakers --to speakers" "--mic speakers2 --to speakers2" "--name bed --mic bed"; do
	# shellcheck disable=SC2086
	if "$duck" $args >"$work/out.txt" 2>&1; then fail "$args was accepted"; fi
	[ "$(wc -l <"$work/out.txt")" -eq 1 ] && grep -q 'duck the music for ever' "$work/out.txt" ||
		fail "$args: $(cat "$work/out.txt")"
	echo "$args: $(cat "$work/out.txt")"
done
