#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer programs (preset fuzz: clang-14 with AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes each target for a fixed time, starting from its
# corpus in tests/fuzz/<target>/. New inputs go to a temporary folder, so the tree is never
# changed; an input that fails is kept in build/fuzz/crashes/ and the run fails.
#
# Debian 12 packages: clang-14 libclang-rt-14-dev cmake ninja-build
# Usage: tools/fuzz.sh [seconds per target, default 30] [targets...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=${*:-state texts process editor lv2}

command -v clang++-14 >/dev/null 2>&1 || { echo "fuzz: clang++-14 is missing (package clang-14)" >&2; exit 2; }

echo "== fuzz build (preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
crashes="$root/build/fuzz/crashes"
mkdir -p "$crashes"

status=0
summary=""
for target in $targets; do
	echo "== fuzzing $target for ${seconds} s"
	mkdir -p "$work/$target"
	log="$work/$target.log"
	# The first folder takes what the fuzzer finds; the tree's corpus is only read.
	if "build/fuzz/tests/fuzz/fuzz_$target" "$work/$target" "tests/fuzz/$target" \
		-max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
		-artifact_prefix="$crashes/$target-" >"$log" 2>&1; then
		result="ok"
	else
		result="FAILED"
		status=1
		tail -n 40 "$log" >&2
	fi
	execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
	rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
	found=$(ls "$work/$target" | wc -l)
	line="$target: $result, ${execs:-?} runs, ${rate:-?} exec/s, $found new corpus inputs"
	echo "$line"
	summary="$summary$line
"
done

echo "== fuzzing summary"
printf '%s' "$summary"
[ $status -eq 0 ] || echo "fuzz: a target failed; its input is in $crashes" >&2
exit $status
