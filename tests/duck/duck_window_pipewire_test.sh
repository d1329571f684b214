#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# ombrel-duck --window in a private PipeWire daemon, on the private X display that
# with-xvfb.sh gives it (no window manager): the window shows the effect's face exactly as
# ombrel-snapshot draws it at the same settings, a drag by XTest on a knob changes the
# running ducker's Props, closing the window ends it like SIGTERM, a second --window
# attaches to a running ducker, and without a display --window is a clear error.
#   duck_window_pipewire_test.sh <ombrel-duck> <pipewire config> <ombrel-snapshot> <wm_close>
set -eu
duck=$1
snapshot=$3
wm_close=$4
. "$(dirname "$0")/private_pipewire.sh"
private_session
start_daemon "$2"

# The face in the window against ombrel-snapshot's at the settings its Props show, meters
# silent, the hint naming the same microphone (its node.description); a window given by
# its X id.
same_face() { # window-id effect-node-id what
	import -window "$1" "$work/window.png"
	settings=$(props_of "$2" | awk '{ n = split($0, w, "\"") ; for (i = 2; i < n; i += 2) { v = w[i + 1]; gsub(/ /, "", v); printf "%s=%s\n", w[i], v } }')
	# shellcheck disable=SC2046
	(IFS='
'; "$snapshot" --out "$work/snapshot.png" --sidechain "Test microphone" $settings) >/dev/null
	differing=$(compare -metric AE "$work/window.png" "$work/snapshot.png" null: 2>&1 || true)
	[ "$differing" = 0 ] || fail "$3: the window's face differs from ombrel-snapshot's in $differing pixels"
	echo "$3: the window's face equals ombrel-snapshot's ($(identify -format '%wx%h' "$work/window.png"))"
}
# Drags a knob up by 40 pixels with real pointer input (XTest), from its centre.
drag_knob() { # window-id x y
	xdotool mousemove --window "$1" "$2" "$3" mousedown 1 mousemove --window "$1" "$2" $(($3 - 20)) \
		mousemove --window "$1" "$2" $(($3 - 40)) mouseup 1
}
window_of() { # pid: waits for its window "Ombrel Ducker"
	tries=0
	until win=$(xdotool search --pid "$1" --name '^Ombrel Ducker$' 2>/dev/null | head -1) && [ -n "$win" ]; do
		tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "no window for $1"; sleep 0.1
	done
	echo "$win"
}

# No display: a clear one-line error, status 1, and nothing left in PipeWire.
status=0
env -u DISPLAY "$duck" --window --mic mic --to speakers >"$work/out.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$work/out.txt")" -eq 1 ] || fail "without a display: status $status, $(cat "$work/out.txt")"
! pw-cli ls Node | grep -q '"ombrel-duck' || fail "without a display it left a node behind"
echo "without a display: $(cat "$work/out.txt")"

# Its own ducker in the window. Every knob at a value that its Props show exactly, so that
# ombrel-snapshot, given the same text, reads the very same setting.
round="--set Gain=-6 --set Pan=0 --set Width=100 --set Glide=0 --set DuckAmount=-20 --set DuckThreshold=-36
	--set DuckRelease=400"
# shellcheck disable=SC2086
"$duck" --window --mic mic --to speakers $round >"$work/duck.log" 2>&1 &
duck_pid=$!
pids="$pids $duck_pid"
wait_links "mic:capture_MONO>ombrel-duck.effect:mic_FL" "ombrel-duck.effect:out_FL>speakers:playback_FL"
effect=$(node_id ombrel-duck.effect)
win=$(window_of "$duck_pid")
xprop -id "$win" WM_CLASS | grep -q '"ombrel-duck"' || fail "WM_CLASS: $(xprop -id "$win" WM_CLASS)"
wait_props "$effect" "Duck Amount" -20.000000
same_face "$win" "$effect" "its own ducker"

# A drag on the AMOUNT knob changes the running ducker at once, and is remembered.
before=$(props_of "$effect")
drag_knob "$win" 330 228
tries=0
while [ "$(props_of "$effect")" = "$before" ]; do
	tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "the drag did not change the Props"; sleep 0.1
done
dragged=$(props_of "$effect" | grep -o '"Duck Amount" [^ ]*')
echo "a drag on AMOUNT: $dragged"

# Closing the window ends it as SIGTERM does: status 0, nodes gone, the change remembered.
"$wm_close" "$win"
status=0
wait "$duck_pid" || status=$?
[ "$status" -eq 0 ] || fail "closing the window: status $status: $(cat "$work/duck.log")"
! pw-cli ls Node | grep -q '"ombrel-duck' || fail "its nodes outlived the window"
"$duck" --list >"$work/list.txt"
value=${dragged#*\" }
awk -v v="$value" '$2 == "Duck" && $3 == "Amount" { if ($(NF - 1) + 0 - v > 0.05 || v - $(NF - 1) > 0.05) exit 1 }' \
	"$work/list.txt" || fail "the drag was not remembered: $(grep Amount "$work/list.txt")"
echo "closed: status 0, nodes gone, the drag remembered"

# A ducker running already (the service): --window shows its face, changes it, and leaves
# it running when closed.
# shellcheck disable=SC2086
"$duck" --mic mic --to speakers $round >"$work/service.log" 2>&1 &
service_pid=$!
pids="$pids $service_pid"
wait_links "ombrel-duck.effect:out_FL>speakers:playback_FL"
effect=$(node_id ombrel-duck.effect)
"$duck" --window >"$work/attached.log" 2>&1 &
attached_pid=$!
pids="$pids $attached_pid"
win=$(window_of "$attached_pid")
[ "$(pw-cli ls Node | grep -c 'node.name = "ombrel-duck')" -eq 2 ] || fail "a second ducker was started"
same_face "$win" "$effect" "attached"
before=$(props_of "$effect")
drag_knob "$win" 416 228
tries=0
while [ "$(props_of "$effect")" = "$before" ]; do
	tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "the attached drag did not change the Props"; sleep 0.1
done
echo "attached, a drag on THRESHOLD: $(props_of "$effect" | grep -o '"Duck Threshold" [^ ]*')"
"$wm_close" "$win"
status=0
wait "$attached_pid" || status=$?
[ "$status" -eq 0 ] || fail "closing the attached window: status $status: $(cat "$work/attached.log")"
kill -0 "$service_pid" && [ "$(node_id ombrel-duck.effect)" = "$effect" ] || fail "closing the attached window ended the ducker"
echo "attached window closed: status 0, the running ducker still runs"
kill -TERM "$service_pid"
wait "$service_pid" || fail "SIGTERM: status $?"
