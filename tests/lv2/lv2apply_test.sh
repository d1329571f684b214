#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# lv2apply renders a file through the bundle with gain at -6: each output channel is 6.00 dB
# below the input. lv2apply offers no feature, runs one frame at a time and copies a
# one-channel file to every audio input, the sidechain included.
#   [OMBREL_HOST_PRELOAD=<sanitizer runtime>] lv2apply_test.sh <Ombrel.lv2 folder>
set -eu
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-lv2apply.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$1" "$work/lv2/Ombrel.lv2"

sox -n -r 48000 -c 1 -b 32 -e float "$work/in.wav" synth 2 sine 440 vol 0.5
# OMBREL_HOST_PRELOAD: a sanitizer runtime for the host, when the bundle is built with one.
LV2_PATH="$work/lv2:/usr/lib/lv2" env ${OMBREL_HOST_PRELOAD:+LD_PRELOAD=$OMBREL_HOST_PRELOAD ASAN_OPTIONS=detect_leaks=0} lv2apply -i "$work/in.wav" -o "$work/out.wav" -c gain -6 \
	https://www.harvoy.com/plugins/ombrel

rms() { sox "$1" -n remix "$2" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }
[ "$(soxi -c "$work/out.wav")" = 2 ] || { echo "lv2apply_test: the output is not stereo" >&2; exit 1; }
[ "$(soxi -s "$work/out.wav")" = "$(soxi -s "$work/in.wav")" ] || { echo "lv2apply_test: lengths differ" >&2; exit 1; }
in=$(rms "$work/in.wav" 1)
for channel in 1 2; do
	out=$(rms "$work/out.wav" $channel)
	awk -v i="$in" -v o="$out" -v c="$channel" 'BEGIN {
		d = 20 * log(o / i) / log(10)
		printf "channel %d: %.3f dB\n", c, d
		exit (d > -5.995 || d < -6.005) }' || { echo "lv2apply_test: channel $channel is not 6.00 dB down" >&2; exit 1; }
done
