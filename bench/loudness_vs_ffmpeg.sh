#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Check (not a test; CI does not need ffmpeg): the loudness figures of ombrel-render's
# summary against ffmpeg's ebur128 filter, an independent BS.1770 meter, on a set of
# signals: EBU-style sines, pink noise, a signal that steps down (loudness range), a
# fs/4 sine between its peaks (true peak), mono, 44.1 kHz, and a synthesized voice, once
# (6 s) and six times over with pauses.
# Prints both readings and the differences; exits with 1 when the integrated loudness or
# the loudness range differs by more than 0.1 LU. Both print one decimal, so 0.1 can be
# rounding alone. True peaks are set beside the peak of the signal oversampled 16 times by
# sox (very high quality) as well: ffmpeg's true-peak meter oversamples with its own
# resampler and reads high on some signals (a sine at a quarter of the rate, whose true peak
# is exactly 3.01 dB over its samples, reads 0.6 dB high there; EBU Tech 3341 allows
# +0.2/-0.4 dB). Usage: bench/loudness_vs_ffmpeg.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
render="$build/tools/ombrel-render"
command -v ffmpeg >/dev/null || { echo "loudness_vs_ffmpeg: needs ffmpeg (apt install ffmpeg)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

f32="-e floating-point -b 32"
sox -q -n -r 48000 -c 2 $f32 sine-23.wav synth 20 sine 1000 vol -23dB
sox -q -n -r 48000 -c 2 $f32 sine-33.wav synth 20 sine 1000 vol -33dB
sox -q -n -r 48000 -c 2 $f32 pink.wav synth 30 pinknoise pinknoise vol 0.3
sox -q -n -r 48000 -c 2 $f32 a.wav synth 20 pinknoise vol -20dB
sox -q -n -r 48000 -c 2 $f32 b.wav synth 20 pinknoise vol -35dB
sox -q a.wav b.wav steps.wav
sox -q -n -r 48000 -c 2 $f32 quarter.wav synth 10 sine 12000 0 12.5 vol -6dB
sox -q -n -r 48000 -c 1 $f32 mono.wav synth 20 pinknoise vol 0.2
sox -q -n -r 44100 -c 2 $f32 rate44.wav synth 20 pinknoise brownnoise vol 0.4
espeak-ng -v en -s 150 -w speech.wav "Loudness is measured in blocks of four hundred milliseconds, \
gated twice, and the true peak four times oversampled."
sox -q speech.wav speech-long.wav pad 0 1.5 repeat 5

fail=0
printf '%-10s %22s   %22s   %18s   %s\n' signal "ombrel-render I LRA TP" "ffmpeg ebur128" "difference" \
	"TP: 16x peak, ours-it"
for f in sine-23 sine-33 pink steps quarter mono rate44 speech speech-long; do
	ours=$("$render" --true-peak -1 -o "out-$f.wav" "$f.wav" |
		sed -n 's/^  loudness in \([-0-9.inf]*\) LUFS, LRA \([-0-9.]*\) LU, \([-0-9.inf]*\) dBTP;.*/\1 \2 \3/p')
	theirs=$(ffmpeg -nostdin -hide_banner -nostats -i "$f.wav" -filter_complex ebur128=peak=true -f null - 2>&1 |
		awk '/^ *I:/ { i = $2 } /^ *LRA:/ { l = $2 } /^ *Peak:/ { p = $2 } END { print i, l, p }')
	rate=$(soxi -r "$f.wav")
	fine=$(sox "$f.wav" -n rate -v $((rate * 16)) stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
	set -- $ours $theirs $fine
	line=$(awk -v a="$1" -v b="$2" -v c="$3" -v x="$4" -v y="$5" -v z="$6" -v f="$7" 'BEGIN {
		di = a - x; dl = b - y; dp = c - z
		bad = (di > 0.1001 || di < -0.1001 || dl > 0.1001 || dl < -0.1001)
		printf "%6.1f %5.1f %6.1f   %8.1f %5.1f %6.1f   %+5.2f %+5.2f %+5.2f   %6.2f %+5.2f%s", a, b, c, x, y, z, di, dl, dp,
			f, c - f, bad ? "  MORE THAN 0.1" : "" }')
	printf '%-10s %s\n' "$f" "$line"
	case "$line" in *"MORE THAN"*) fail=1 ;; esac
done
exit $fail
