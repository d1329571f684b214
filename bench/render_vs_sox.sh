#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark (not a test): ombrel-render against sox on a ten-minute stereo 48 kHz 32-bit
# float WAV. sox makes a plain gain change; ombrel-render runs the whole chain with the
# ducker fed from a sidechain (and the second instance that measures the ducking), with two
# threads (the effect beside the file work) and with one. Then four such files with
# --jobs 2 against one file with --jobs 1. Prints the best of REPEATS runs of each.
# Usage: bench/render_vs_sox.sh [BUILD_DIR [REPEATS]]   (needs about 1.5 GB in BUILD_DIR)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
repeats=${2:-3}
render="$build/tools/ombrel-render"
work="$build/bench-render"
rm -rf "$work"
mkdir -p "$work/out" "$work/four"
cd "$work"
trap 'rm -rf "$work"' EXIT

echo "load before: $(uptime)"
sox -q -n -r 48000 -c 2 -e floating-point -b 32 in.wav synth 600 pinknoise pinknoise vol 0.3
# A sidechain that is loud for a second in every four, so the ducker works and lets go.
sox -q -n -r 48000 -c 1 -e floating-point -b 32 side.wav synth 600 square 0.25 sine 300 remix 1v0.5,2v0.5 vol 0.5
for i in 1 2 3 4; do ln in.wav "four/in$i.wav"; done

# Seconds of the fastest of $repeats runs of a command.
best () {
	b=""
	i=0
	while [ $i -lt "$repeats" ]; do
		# Fresh outputs, earlier ones on disk: replacing a file makes ext4 flush it early.
		rm -f out/*
		sync
		s=$(date +%s.%N)
		"$@" >/dev/null
		e=$(date +%s.%N)
		b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
		i=$((i + 1))
	done
	printf '%.3f' "$b"
}

set_args() {
	"$render" --sidechain side.wav --set Gain=-6 --set Pan=10L --set Width=140 --set "Duck Amount=-15" \
		--set "Duck Threshold=-30" "$@"
}

cat in.wav side.wav > /dev/null # into the page cache
sox_time=$(best sox in.wav out/sox.wav vol -6dB)
gain_time=$(best "$render" --set Gain=-6 -o out in.wav)
pair_time=$(best set_args --jobs 2 -o out in.wav)
one_time=$(best set_args --jobs 1 -o out in.wav)
four_time=$(best set_args --jobs 2 -o out four/in1.wav four/in2.wav four/in3.wav four/in4.wav)

echo "sox vol -6dB, one file:                                $sox_time s"
echo "ombrel-render, Gain -6 only (the same job as sox):       $gain_time s"
echo "ombrel-render, whole chain + ducker, --jobs 2 (1 file): $pair_time s"
echo "ombrel-render, whole chain + ducker, --jobs 1:          $one_time s"
echo "ombrel-render, 4 files, --jobs 2:                       $four_time s"
awk -v s="$sox_time" -v g="$gain_time" -v p="$pair_time" -v o="$one_time" -v f="$four_time" 'BEGIN {
	printf "speed against sox (sox time / ours): gain only %.2f; whole chain + ducker %.2f with --jobs 2, %.2f with --jobs 1\n", s / g, s / p, s / o
	printf "throughput of --jobs 2 on 4 files against --jobs 1 on one file: %.2fx\n", 4 * o / f }'
echo "load after: $(uptime)"
