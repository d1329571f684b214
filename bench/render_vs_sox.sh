#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark (not a test): ombrel-render against sox and ffmpeg on a ten-minute stereo
# 48 kHz 32-bit float WAV, as ratios of wall time from paired runs (each pair runs the two
# one after the other, so that a busy machine slows both alike; the median of the pairs'
# ratios is printed, with the best time of each).
#   - The plain job, a gain of -6 dB, against `sox ... vol -6dB`: with the summary (which
#     measures loudness on a thread of its own) and with -q.
#   - The ducker at work on a pink-noise sidechain, with width: with the summary (and the
#     second instance that measures the ducking depth for it) and with -q.
#   - The episode (ducker, the voice mixed in, -16 LUFS, 16-bit output) against ffmpeg doing
#     the same chain (sidechaincompress, amix, a volume and 16-bit output), when ffmpeg is
#     installed.
#   - Four such files with --jobs 2 against one file with --jobs 1.
# Usage: bench/render_vs_sox.sh [BUILD_DIR [PAIRS]]   (needs about 1.5 GB in BUILD_DIR)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
pairs=${2:-5}
render="$build/tools/ombrel-render"
work="$build/bench-render"
rm -rf "$work"
mkdir -p "$work/out" "$work/four"
cd "$work"
trap 'rm -rf "$work"' EXIT

echo "load before: $(uptime)"
sox -q -n -r 48000 -c 2 -e floating-point -b 32 in.wav synth 600 pinknoise pinknoise vol 0.3
sox -q -n -r 48000 -c 1 -e floating-point -b 32 pink.wav synth 600 pinknoise vol 0.3
# The voice of the episode: loud for a second in every four.
sox -q -n -r 48000 -c 1 -e floating-point -b 32 voice.wav synth 600 square 0.25 sine 300 remix 1v0.5,2v0.5 vol 0.5
for i in 1 2 3 4; do ln in.wav "four/in$i.wav"; done
cat in.wav pink.wav voice.wav > /dev/null # into the page cache

# Seconds of one run of a command (its output discarded), fresh outputs each time.
timed () {
	rm -f out/*
	sync
	s=$(date +%s.%N)
	"$@" >/dev/null 2>&1
	e=$(date +%s.%N)
	awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }'
}

# "best_a best_b median(b/a)" over $pairs pairs of runs: A is the command before "--vs--".
paired () {
	results=""
	i=0
	while [ $i -lt "$pairs" ]; do
		ta=$(eval "timed $1")
		tb=$(eval "timed $2")
		results="$results $ta:$tb"
		i=$((i + 1))
	done
	echo "$results" | tr ' ' '\n' | awk -F: 'BEGIN { n = 0 } NF == 2 {
		a[n] = $1; b[n] = $2; r[n] = $2 / $1; n++ }
		END {
			ba = a[0]; bb = b[0]
			for (i = 1; i < n; i++) { if (a[i] < ba) ba = a[i]; if (b[i] < bb) bb = b[i] }
			for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
			m = n % 2 ? r[(n - 1) / 2] : (r[n / 2 - 1] + r[n / 2]) / 2
			printf "%.3f %.3f %.2f", ba, bb, m }'
}


sox_cmd="sox in.wav out/sox.wav vol -6dB"
duck="--set 'Duck Amount=-12' --set 'Duck Threshold=-30' --set Width=120 --sidechain pink.wav"
line () { printf '%-58s best ours %6.3f s, theirs %6.3f s: ours take %5.2fx their time\n' "$1" $2; }
r=$(paired "$sox_cmd" "'$render' --set Gain=-6 -o out in.wav"); set -- $r
line "plain job (Gain -6) against sox vol -6dB, with the summary:" "$2 $1 $3"
r=$(paired "$sox_cmd" "'$render' -q --set Gain=-6 -o out in.wav"); set -- $r
line "plain job, -q:" "$2 $1 $3"
r=$(paired "$sox_cmd" "'$render' $duck -o out in.wav"); set -- $r
line "ducker on a pink-noise sidechain, with the summary:" "$2 $1 $3"
r=$(paired "$sox_cmd" "'$render' -q $duck -o out in.wav"); set -- $r
line "ducker, -q:" "$2 $1 $3"

if command -v ffmpeg >/dev/null; then
	# The same chain: a ducker keyed by the voice, the voice mixed in, a fixed gain, 16 bits.
	# ffmpeg's gain is set by hand (its one-pass chain cannot measure first); ours measures
	# the loudness and then applies it.
	ff="ffmpeg -nostdin -hide_banner -loglevel error -y -i in.wav -i voice.wav -filter_complex \
'[1:a]asplit=2[key][voice];[key]pan=stereo|c0=c0|c1=c0[key2];[0:a][key2]sidechaincompress=threshold=0.03:ratio=20:attack=5:release=400[ducked];[ducked][voice]amix=inputs=2:duration=longest:normalize=0,volume=-3dB' \
-c:a pcm_s16le out/ff.wav"
	episode="--set 'Duck Amount=-12' --set 'Duck Threshold=-30' --sidechain voice.wav --mix --loudness -16 --bits 16"
	r=$(paired "$ff" "'$render' $episode -o out/ep.wav in.wav"); set -- $r
	line "episode against ffmpeg, with the summary:" "$2 $1 $3"
	r=$(paired "$ff" "'$render' -q $episode -o out/ep.wav in.wav"); set -- $r
	line "episode, -q:" "$2 $1 $3"
else
	echo "episode against ffmpeg: skipped (no ffmpeg)"
fi

r=$(paired "'$render' -q $duck --jobs 1 -o out in.wav" \
	"'$render' -q $duck --jobs 2 -o out four/in1.wav four/in2.wav four/in3.wav four/in4.wav"); set -- $r
awk -v a="$1" -v b="$2" 'BEGIN { printf "throughput of --jobs 2 on 4 files against --jobs 1 on one file: %.2fx\n", 4 * a / b }'
echo "load after: $(uptime)"
