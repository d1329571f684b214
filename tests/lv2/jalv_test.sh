#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# jalv loads the bundle with its UI, on JACK's dummy backend (a server of its own, started
# and stopped here), shows the face and quits cleanly on SIGTERM. Runs on an X display
# (cmake/with-xvfb.sh).
#   jalv_test.sh <Ombrel.lv2 folder> <lv2_face_probe> <screenshot.png>
set -u
bundle=$1
probe=$2
shot=$3
uri=https://www.harvoy.com/plugins/ombrel

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-jalv.XXXXXX")
jack=""
jalv=""
stop() {
	[ -n "$jalv" ] && kill "$jalv" 2>/dev/null && wait "$jalv" 2>/dev/null
	[ -n "$jack" ] && kill "$jack" 2>/dev/null && wait "$jack" 2>/dev/null
	rm -rf "$work"
}
trap stop EXIT
fail() {
	echo "jalv_test: $*" >&2
	for log in "$work"/*.log; do
		echo "--- $log" >&2
		tail -n 20 "$log" >&2
	done
	exit 1
}

# Only this bundle and the installed LV2 vocabularies on the path.
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/Ombrel.lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2"
export JACK_DEFAULT_SERVER="ombrel-test-$$"
export JACK_NO_AUDIO_RESERVATION=1

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack=$!
jack_wait -w -t 10 >/dev/null || fail "the JACK server did not start"

jalv.gtk3 "$uri" >"$work/jalv.log" 2>&1 &
jalv=$!
"$probe" "$shot" 20 || fail "jalv shows no face"
kill -0 "$jalv" 2>/dev/null || fail "jalv ended by itself"
grep -q "^UI: *$uri#ui" "$work/jalv.log" || fail "jalv did not load the bundle's UI"

kill -TERM "$jalv"
i=0
while kill -0 "$jalv" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 100 ] && fail "jalv did not quit within 10 s of SIGTERM"
	sleep 0.1
done
wait "$jalv"
rc=$?
jalv=""
[ $rc -eq 0 ] || fail "jalv quit with status $rc"
echo "jalv showed the face and quit cleanly"
