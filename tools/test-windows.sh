#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the 64-bit Windows module and its tests with MinGW-w64 and runs the tests under Wine
# on a private Xvfb display, in a fresh Wine prefix that is thrown away afterwards. When
# dist/ holds the release files, the zip's DLL goes through the module tests too, and the
# installer through tools/test-installer.sh (install, reinstall, uninstall, in a fresh
# prefix of its own).
#
# Debian 12 packages: cmake ninja-build juce-modules-source-data googletest
#                     g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth python3 unzip
# Usage: tools/test-windows.sh [extra ctest arguments...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

for tool in cmake ninja x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump Xvfb xauth python3; do
	command -v "$tool" >/dev/null 2>&1 || { echo "test-windows: '$tool' is missing" >&2; exit 2; }
done
. "$root/cmake/wine-prefix.sh"
find_wine || exit 2

echo "== cross build (preset windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-wine.XXXXXX")
xvfb_pid=""
cleanup() {
	status=$?
	# Wine's processes go first, so that none is left talking to a vanished display.
	stop_wine_prefix "$work/prefix"
	if [ -n "$xvfb_pid" ]; then
		kill "$xvfb_pid" 2>/dev/null || true
		wait "$xvfb_pid" 2>/dev/null || true
	fi
	rm -rf "$work"
	exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== private X display"
display=""
for n in $(seq 90 199); do
	if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
		display=$n
		break
	fi
done
[ -n "$display" ] || { echo "test-windows: no free X display number" >&2; exit 1; }
export XAUTHORITY="$work/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
i=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
	i=$((i + 1))
	if [ $i -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
		echo "test-windows: Xvfb did not start" >&2
		cat "$work/xvfb.log" >&2
		exit 1
	fi
	sleep 0.1
done

echo "== fresh Wine prefix"
start_wine_prefix "$work/prefix" "$work/wineboot.log" || exit 1

# The release zip's DLL, as a user unpacks it, through the same module tests.
version=$(tools/version.sh)
zip="dist/Ombrel-$version-windows-x64.zip"
if [ -f "$zip" ]; then
	echo "== the DLL of $zip under Wine"
	unzip -q "$zip" -d "$work/zip"
	dll="$work/zip/Ombrel-$version-windows-x64/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3"
	OMBREL_MODULE="Z:$(printf '%s' "$dll" | tr / '\\')" ctest --preset windows -R '^ModuleWin\.'
fi

echo "== tests under Wine"
ctest --preset windows "$@"

setup="dist/Ombrel-$version-windows-x64-setup.exe"
if [ -f "$setup" ]; then
	echo "== the installer $setup under Wine"
	tools/test-installer.sh "$setup"
fi

# Proof of the face as Wine draws it.
if [ -f build/windows/editor-wine.png ]; then
	mkdir -p docs
	cp build/windows/editor-wine.png docs/editor-wine.png
fi
