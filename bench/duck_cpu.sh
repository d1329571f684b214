#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark (not a test): ombrel-duck's CPU use, as a share of one core, while music plays
# into it and a voice into the microphone that comes and goes, in a private PipeWire
# daemon (the tests' config with the quantum set free), at quanta of 1024 and 256 frames
# (48 kHz), or those in QUANTA. Reads the process's user and system time from /proc over
# SECONDS seconds (the kernel counts them in ticks of 10 ms: use 20 s or more).
# Usage: [QUANTA="1024 256"] bench/duck_cpu.sh [BUILD_DIR [SECONDS]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-10}
. "$root/tests/duck/private_pipewire.sh"
private_session

sed -e 's/default.clock.quantum = 2048/default.clock.quantum = 1024/' \
    -e 's/default.clock.min-quantum = 2048/default.clock.min-quantum = 32/' \
    -e 's/default.clock.max-quantum = 2048/default.clock.max-quantum = 8192/' \
    -e '/default.clock.force-quantum/d' "$root/tests/duck/pipewire-test.conf" >"$work/pipewire.conf"
start_daemon "$work/pipewire.conf"
"$build/tools/ombrel-duck" --mic mic --to speakers >"$work/duck.log" 2>&1 &
duck_pid=$!
pids="$pids $duck_pid"
wait_links "ombrel-duck.effect:out_FL>speakers:playback_FL" "mic:capture_MONO>ombrel-duck.effect:mic_FL"

length=$((seconds * 2 + 10))
sox -V1 -n -r 48000 -c 2 -b 32 -e float "$work/music.wav" synth "$length" pinknoise pinknoise gain -18
# A voice that speaks for two seconds in every five.
sox -V1 -n -r 48000 -c 1 -b 32 -e float "$work/voice.wav" synth "$length" sine 300 synth square amod 0.2 gain -6
play_music_and_voice "$work/music.wav" "$work/voice.wav"

# The first seconds after the start cost more (links settle, pages are touched): left out.
sleep 5
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$duck_pid/stat"; }
echo "load before: $(uptime)"
for quantum in ${QUANTA:-1024 256}; do
	pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
	sleep 1
	before=$(cpu)
	sleep "$seconds"
	after=$(cpu)
	awk -v q="$quantum" -v d=$((after - before)) -v t="$ticks" -v s="$seconds" \
		'BEGIN { printf "quantum %4d: ombrel-duck uses %.2f %% of one core\n", q, 100 * d / t / s }'
done
