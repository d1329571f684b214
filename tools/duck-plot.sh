#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's picture of ombrel-duck at work: in a private PipeWire daemon (the tests'
# config), music at -18 dBFS plays into ombrel-duck while a voice at -6 dBFS speaks twice
# into the microphone; what ombrel-duck sends to the speakers and the microphone are
# recorded in the same graph cycles (the speakers' own monitor, the graph's driver, comes a
# cycle later) and their levels every 10 ms plotted with gnuplot.
# Usage: tools/duck-plot.sh [BUILD_DIR [PNG]]   (default: docs/duck-levels.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
png=${2:-$root/docs/duck-levels.png}
. "$root/tests/duck/private_pipewire.sh"
private_session

start_daemon "$root/tests/duck/pipewire-test.conf"
"$build/tools/ombrel-duck" --mic mic --to speakers --set "Duck Amount=-20" --set "Duck Threshold=-40" \
	--set "Duck Release=400" >"$work/duck.log" 2>&1 &
pids="$pids $!"
wait_links "ombrel-duck.effect:out_FL>speakers:playback_FL" "mic:capture_MONO>ombrel-duck.effect:mic_FL"

sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/music.wav" synth 9 sine 220 sine 330 gain -18
sox -V1 -n -r 48000 -c 1 -b 32 -e float "$work/say.wav" synth 1.6 sine 300 tremolo 4 60 gain -6
sox -V1 -n -r 48000 -c 1 -b 32 -e float "$work/gap.wav" trim 0 1.5
sox -V1 "$work/gap.wav" "$work/say.wav" "$work/gap.wav" "$work/say.wav" "$work/gap.wav" "$work/voice.wav"

pw-record -P '{ node.name = recorder adapter.auto-port-config = { mode = dsp } audio.rate = 48000 }' \
	--rate 48000 --channels 3 --channel-map FL,FR,FC --format f32 "$work/out.wav" </dev/null >/dev/null 2>&1 &
recording=$!
pids="$pids $recording"
until pw-link -i 2>/dev/null | grep -qx recorder:input_FC; do sleep 0.1; done
pw-link ombrel-duck.effect:out_FL recorder:input_FL
pw-link ombrel-duck.effect:out_FR recorder:input_FR
pw-link mic:capture_MONO recorder:input_FC
play_music_and_voice "$work/music.wav" "$work/voice.wav"
sleep 9.3
stop_recording

# Peaks every 10 ms from the music's start: the output (louder channel) and the microphone.
sox -V1 "$work/out.wav" -t f32 "$work/out.raw"
python3 - "$work/out.raw" "$work/levels.dat" <<'PY'
import array, math, sys
s = array.array("f")
with open(sys.argv[1], "rb") as f:
    s.frombytes(f.read())
frames = len(s) // 3
start = next(i for i in range(frames) if abs(s[3 * i]) > 1e-3)
db = lambda x: max(-60.0, 20 * math.log10(x)) if x > 0 else -60.0
with open(sys.argv[2], "w") as out:
    for w in range(start, frames - 480, 480):
        spk = max(max(abs(s[3 * i]), abs(s[3 * i + 1])) for i in range(w, w + 480))
        mic = max(abs(s[3 * i + 2]) for i in range(w, w + 480))
        out.write(f"{(w - start) / 48000:.2f} {db(spk):.2f} {db(mic):.2f}\n")
PY
gnuplot <<PLOT
set terminal pngcairo size 900,400 font "Sans,10"
set output "$png"
set title "ombrel-duck: music played into \"Ombrel Ducker\", ducked under the microphone (PipeWire)"
set xlabel "time (s)"
set ylabel "peak every 10 ms (dBFS)"
set yrange [-60:0]
set xrange [0:8.8]
set grid
set key bottom right
plot "$work/levels.dat" using 1:3 with lines lc rgb "#9aa0aa" title "microphone", \
     "" using 1:2 with lines lc rgb "#2f7fc0" lw 2 title "to the speakers (Duck Amount -20 dB, Threshold -40 dB, Release 400 ms)"
PLOT
echo "Plot: $png"
