#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the demo and renders it: a stereo music-like input (sox synthesis), a speech-like
# sidechain (espeak-ng), both 16 s at 48 kHz, put through ombrel-render with ducking, width
# and pan, the voice mixed in and the whole brought to -16 LUFS: a finished episode, as WAV
# and as MP3; then plots the levels and the loudness with gnuplot.
# Usage: tools/demo.sh [BUILD_DIR [OUT_DIR]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
mkdir -p "${2:-$root/build/demo}"
out=$(cd "${2:-$root/build/demo}" && pwd)
render="$build/tools/ombrel-render"
cd "$out"

# The music: a slow chord pad with a tremolo, a plucked bass line and a bright arpeggio,
# spread across the stereo image. Pieces of 2 s, joined, faded in and out.
rm -f bar*.wav
i=0
for chord in "A2 C4 E4 A4" "F2 A3 C4 F4" "C3 E4 G4 C5" "G2 B3 D4 G4" \
             "A2 C4 E4 A4" "F2 A3 C4 F4" "C3 E4 G4 C5" "G2 B3 D4 G4"; do
	set -- $chord
	sox -q -n -r 48000 -c 2 padL.wav synth 2 triangle "$2" triangle "$3" tremolo 5 30 vol 0.18
	sox -q -n -r 48000 -c 2 arp.wav synth 0.25 pluck "$4" pluck "$3" : synth 0.25 pluck "$3" pluck "$4" \
		: synth 0.25 pluck "$4" pluck "$2" : synth 0.25 pluck "$2" pluck "$4" repeat 1 vol 0.35
	sox -q -n -r 48000 -c 2 bass.wav synth 0.5 pluck "$1" pluck "$1" : synth 0.5 pluck "$1" pluck "$1" \
		repeat 1 vol 0.6
	sox -q -m padL.wav arp.wav bass.wav "bar$i.wav"
	i=$((i + 1))
done
sox -q bar0.wav bar1.wav bar2.wav bar3.wav bar4.wav bar5.wav bar6.wav bar7.wav music.wav fade 0.3 16 0.05 norm -3
rm -f bar*.wav pad.wav padL.wav arp.wav bass.wav

# The voice: two spoken phrases, mono at the music's rate; the second one runs to the end,
# so that the face shows the ducker at work.
espeak-ng -v en -s 150 -w phrase1.wav "This is the voice over. The music steps back while I talk."
espeak-ng -v en -s 150 -w phrase2.wav "And when I stop, it comes back up."
sox -q phrase1.wav -b 16 p1.wav gain -3 rate 48000 pad 2.5 0
sox -q phrase2.wav -b 16 p2.wav gain -3 rate 48000
gap=$(awk -v a="$(soxi -D p1.wav)" -v b="$(soxi -D p2.wav)" 'BEGIN { g = 16.3 - a - b; print (g > 1 ? g : 1) }')
sox -q p2.wav p2pad.wav pad "$gap" 1
sox -q p1.wav p2pad.wav voice.wav trim 0 16 norm -3
rm -f p2pad.wav
rm -f phrase1.wav phrase2.wav p1.wav p2.wav

# The render: the exact commands shown in the README. The episode as WAV, with the level
# list and the face; then the same as MP3 beside it.
rm -rf rendered
mkdir rendered
"$render" --sidechain voice.wav --set "Duck Amount=-18" --set "Duck Threshold=-42" \
	--set "Duck Release=400" --set Width=150 --set Pan=15L --set Gain=-2 --mix -4 --loudness -16 \
	--levels levels.csv --face face.png -o rendered/episode.wav music.wav > summary.txt
"$render" --sidechain voice.wav --set "Duck Amount=-18" --set "Duck Threshold=-42" \
	--set "Duck Release=400" --set Width=150 --set Pan=15L --set Gain=-2 --mix -4 --loudness -16 \
	-o rendered/episode.mp3 music.wav >> summary.txt
cat summary.txt

gnuplot <<PLOT
set terminal pngcairo size 900,420 font "Sans,10"
set output "levels.png"
set datafile separator ","
set title "Ombrel demo: music ducked under a voice-over, the voice mixed in, at -16 LUFS"
set xlabel "time (s)"
set ylabel "dB"
set yrange [-60:6]
set grid
set key bottom left
plot "levels.csv" using 1:2 with lines lc rgb "#9aa0aa" title "music peak (dBFS)", \
     "" using 1:3 with lines lc rgb "#f0a640" lw 1.5 title "ducked music peak (dBFS)", \
     "" using 1:4 with lines lc rgb "#2f7fc0" lw 2 title "ducking (dB)", \
     "" using 1:5 with lines lc rgb "#3a9a48" lw 2 title "episode short-term loudness (LUFS)", \
     -16 with lines lc rgb "#3a9a48" dt 2 title "-16 LUFS"
PLOT

echo
echo "Input:      $out/music.wav (music), $out/voice.wav (sidechain)"
echo "Output WAV: $out/rendered/episode.wav"
echo "Output MP3: $out/rendered/episode.mp3"
echo "Face PNG:   $out/face.png"
echo "Plot PNG:   $out/levels.png"
