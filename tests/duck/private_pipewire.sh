# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions for a private PipeWire session, sourced by the ombrel-duck tests and its
# CPU benchmark: a runtime folder and a home of its own, the daemon on a given config,
# players and a recorder linked by hand, and levels read with sox. Sets work (a temporary
# folder, removed on exit unless KEEP_WORK is set) and keeps the pids it starts in pids,
# ended on exit. Waits poll the graph's state; their bounds (WAIT_TENTHS, in tenths of a
# second) only decide when to give up.

WAIT_TENTHS=${WAIT_TENTHS:-400}

private_session() {
	work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-duck-test.XXXXXX")
	mkdir -m 700 "$work/run"
	export XDG_RUNTIME_DIR="$work/run" PIPEWIRE_RUNTIME_DIR="$work/run"
	# Whatever the daemons, the session manager and ombrel-duck keep (WirePlumber's chosen
	# defaults, remembered settings) goes into the test's own home, never the user's.
	export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state" \
		XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
	mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
	unset PIPEWIRE_REMOTE DBUS_SESSION_BUS_ADDRESS
	pids=""
	trap private_cleanup EXIT
}
private_cleanup() {
	for p in $pids; do kill "$p" 2>/dev/null || true; done
	[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
fail() { echo "${0##*/}: $*" >&2; exit 1; }

# The daemon on config, once its nodes are there.
start_daemon() {
	pipewire -c "$1" </dev/null >"$work/pipewire.log" 2>&1 &
	pids="$pids $!"
	tries=0
	until pw-cli ls Node 2>/dev/null | grep -q '"mic"'; do
		tries=$((tries + 1))
		[ $tries -lt "$WAIT_TENTHS" ] || fail "the private daemon did not start: $(cat "$work/pipewire.log")"
		sleep 0.1
	done
}

# Waits until pw-link -l shows every given "output-port>input-port" pair.
wait_links() {
	tries=0
	while :; do
		pw-link -l >"$work/links.txt" 2>/dev/null || true
		missing=""
		for pair in "$@"; do
			out=${pair%%>*}
			in=${pair#*>}
			awk -v o="$out" -v i="$in" '$0 == o { found = 1; next } /^[^ ]/ { found = 0 }
				found && $0 ~ "\\|-> " && substr($0, index($0, "|-> ") + 4) == i { hit = 1 } END { exit !hit }' \
				"$work/links.txt" || missing="$missing $pair"
		done
		[ -z "$missing" ] && return 0
		tries=$((tries + 1))
		[ $tries -lt "$WAIT_TENTHS" ] || fail "links missing:$missing"
		sleep 0.1
	done
}

player() { # name file
	pw-play -P "{ node.name = $1 adapter.auto-port-config = { mode = dsp } audio.rate = 48000 }" "$2" \
		</dev/null >/dev/null 2>&1 &
	pids="$pids $!"
}
recorder() { # file [sink]: the monitor of the sink (the speakers by default), linked by hand
	# (never by a session manager)
	pw-record -P '{ node.name = recorder node.autoconnect = false adapter.auto-port-config = { mode = dsp }
		audio.rate = 48000 }' \
		--rate 48000 --channels 2 --format f32 "$1" </dev/null >/dev/null 2>&1 &
	recording=$!
	pids="$pids $recording"
	tries=0
	until pw-link -i 2>/dev/null | grep -qx 'recorder:input_FR'; do
		tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "no recorder"; sleep 0.1
	done
	pw-link "${2:-speakers}:monitor_FL" recorder:input_FL
	pw-link "${2:-speakers}:monitor_FR" recorder:input_FR
}
wait_ports() { # port...
	for port in "$@"; do
		tries=0
		until pw-link -o 2>/dev/null | grep -qx "$port"; do
			tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "no port $port"; sleep 0.1
		done
	done
}
play_music_and_voice() { # music-file voice-file: into ombrel-duck's sink and into the microphone
	player music "$1"
	player voice "$2"
	wait_ports music:output_FR voice:output_MONO
	pw-link music:output_FL ombrel-duck:playback_FL
	pw-link music:output_FR ombrel-duck:playback_FR
	pw-link voice:output_MONO mic:input_MONO
}
# Waits until a program (a player: its file played to the end) has ended.
wait_ended() { # pid what
	tries=0
	while kill -0 "$1" 2>/dev/null; do
		tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "$2 never ended"; sleep 0.1
	done
}
# Waits until a file holds a line matching a pattern (grep -E).
wait_line() { # file pattern
	tries=0
	until grep -Eq "$2" "$1" 2>/dev/null; do
		tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "no '$2' in $1: $(cat "$1")"; sleep 0.1
	done
}
# The id of the node named, empty when there is none.
node_id() { pw-cli ls Node | awk -v n="$1" '/^\tid / { id = $2 } $0 ~ "node.name = \"" n "\"$" { sub(",", "", id); print id }'; }
# The Props params of a node as set-param takes them: "Gain" 0.000000 "Bypass" ...
props_of() {
	pw-cli enum-params "$1" Props | awk '/String "/ { sub(/^[^"]*/, ""); name = $0 } /Float / { printf "%s %s ", name, $2 }'
}
# Waits until the node's Props show a parameter at a value (as printed: -30.000000).
wait_props() { # node-id name value
	tries=0
	until props_of "$1" | grep -q "\"$2\" $3 "; do
		tries=$((tries + 1)); [ $tries -lt "$WAIT_TENTHS" ] || fail "Props never showed $2 at $3: $(props_of "$1")"; sleep 0.1
	done
}
stop_recording() {
	kill -INT "$recording"
	wait "$recording" || true
}
# When the music reaches its ducked level in a recording: the first 20 ms after START
# seconds whose peak lies within 1.5 dB of LEVEL dBFS, in seconds; empty when none does.
# (A drop-out under load is silence, far below any ducked level.)
duck_onset() { # file start level
	sox -V1 "$1" -t f32 -c 1 "$work/onset.raw" remix 1
	python3 - "$work/onset.raw" "$2" "$3" <<'PY'
import array, math, sys
samples = array.array("f")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
block, level = 960, float(sys.argv[3])
for start in range(int(float(sys.argv[2]) * 48000), len(samples) - block, block):
    peak = max(abs(v) for v in samples[start:start + block])
    if peak > 0 and abs(20 * math.log10(peak) - level) < 1.5:
        print(f"{start / 48000:.2f}")
        break
PY
}
# Peak level in dBFS of both channels between START and START+LENGTH seconds of FILE.
peak() { sox -V1 "$1" -n trim "$2" "$3" stats 2>&1 | awk '/^Pk lev dB/ { print $4; exit }'; }
check() { # what measured expected tolerance
	awk -v m="$2" -v e="$3" -v t="$4" 'BEGIN { exit !(m != "" && m - e <= t && e - m <= t) }' ||
		fail "$1: $2 dBFS, expected $3 (within $4)"
	echo "$1: $2 dBFS"
}

