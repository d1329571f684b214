#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the Linux build plainly, under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, fuzzing, the release files, then the
# Windows build under Wine (with the release zip's DLL).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/bootstrap.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in release asan tsan; do
	echo "== $preset"
	cmake --preset "$preset" >/dev/null
	cmake --build --preset "$preset" -j "$jobs"
	ctest --preset "$preset" -j "$jobs"
done

# Fuzzing: each target for a fixed time from its corpus (about 30 s each, plus the build).
echo "== fuzz"
tools/fuzz.sh 30

# The release files as a user gets them, and their reproducibility (uses the release build).
echo "== package"
tools/test-package.sh

echo "== windows"
tools/test-windows.sh
