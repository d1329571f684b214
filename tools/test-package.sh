#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the release files as a user receives them: makes them with tools/package.sh, then
#   - the .deb's file list against tests/package/deb-files.txt, and lintian (no error or
#     warning);
#   - the .deb unpacked into a temporary root (dpkg -x): ombrel-render from there renders
#     with a factory preset found there, ombrel-duck starts from the factory preset found
#     there, its user unit starts /usr/bin/ombrel-duck, ombrel-describe and the JUCE host
#     of the release build load the plug-in from there;
#   - the .tar.gz's file list against tests/package/tar-files.txt (nothing in the prefix's
#     root), and unpacked: its ombrel-render finds the plug-in and presets beside itself,
#     and its user unit starts /usr/local/bin/ombrel-duck;
#   - the zip's listing and its DLL's exports and imports (tools/test-windows.sh loads
#     that DLL under Wine, and tests the installer there with tools/test-installer.sh);
#   - ombrel-duck's menu entry and metainfo (desktop-file-validate, appstreamcli validate
#     --no-net: clean) and its icons;
#   - the licence in each: the .deb's DEP-5 copyright, the GPL's text as COPYING in the
#     others, the LV2 plug-in's doap:license;
#   - the .buildinfo: the four files' checksums, and the packages of the build listed with
#     the versions installed here;
#   - reproducibility: the tree copied to a folder whose path holds a space and packaged
#     again there gives the same bytes, all four files and the .buildinfo.
# Run after the release build (tools/test-all.sh does): it uses build/release's tools.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH OMBREL_SKIP_BOOTSTRAP=1
tools/package.sh

version=$(tools/version.sh)
deb="dist/ombrel_${version}_amd64.deb"
tgz="dist/Ombrel-$version-linux-x86_64.tar.gz"
zip="dist/Ombrel-$version-windows-x64.zip"
setup="dist/Ombrel-$version-windows-x64-setup.exe"
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check WHAT COMMAND...: runs the command, counts a failure
	what=$1
	shift
	if "$@" >"$work/out" 2>&1; then
		echo "ok: $what"
	else
		echo "FAILED: $what"
		sed 's/^/    /' "$work/out"
		failures=$((failures + 1))
	fi
}

# --- the .deb -----------------------------------------------------------------------------
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sort >"$work/deb-files"
check ".deb file list" diff -u tests/package/deb-files.txt "$work/deb-files"

lintian_clean() {
	lintian --pedantic -I "$deb" 2>/dev/null >"$work/lintian" || true
	cat "$work/lintian"
	! grep -q '^[EW]: ' "$work/lintian"
}
check "lintian: no error, no warning" lintian_clean

# The licence: Ombrel's files GPL-3+, the binaries with the SDK's parts GPL-3, the full
# text where Debian keeps it.
copyright_names_the_licences() {
	dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/ombrel/copyright >"$work/copyright" &&
		grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$work/copyright" &&
		grep -qx 'License: GPL-3+' "$work/copyright" &&
		grep -q 'Steinberg Media Technologies GmbH' "$work/copyright" &&
		grep -q "/usr/share/common-licenses/GPL-3" "$work/copyright" &&
		! grep -qi 'all rights reserved' "$work/copyright"
}
check ".deb: the copyright file (DEP-5) names the GPL for Ombrel and the SDK's parts" copyright_names_the_licences

dpkg -x "$deb" "$work/root"
mkdir -p "$work/home"
sox -n -r 48000 -c 2 "$work/in.wav" synth 0.5 sine 440 sine 660 gain -6
sox -n -r 48000 -c 1 "$work/in-mono.wav" synth 0.5 sine 440 gain -6

# Mono Check makes both channels equal: their difference is silent.
renders_mono() { # renders_mono PROGRAM
	HOME="$work/home" "$1" --preset "Mono Check" -o "$work/mono.wav" "$work/in.wav" &&
		test "$(sox "$work/mono.wav" -n remix 1,2v-1 stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')" = "0.000000"
}
check "unpacked .deb: ombrel-render --version" \
	sh -c "'$work/root/usr/bin/ombrel-render' --version | grep -qx 'ombrel-render $version'"
check "unpacked .deb: ombrel-render renders with a factory preset found beside it" \
	renders_mono "$work/root/usr/bin/ombrel-render"
# ombrel-duck's settings without --preset or --set are the factory preset "Voice-over
# Ducking", read from the prefix it was installed into (no PipeWire needed for --list).
starts_from_voice_over() { # starts_from_voice_over PROGRAM
	HOME="$work/home" "$1" --list >"$work/duck-list" &&
		grep -q '^9 .*Duck Amount .*-15\.0 dB$' "$work/duck-list" &&
		grep -q '^11 .*Duck Release .* 400 ms$' "$work/duck-list"
}
check "unpacked .deb: ombrel-duck --version" \
	sh -c "'$work/root/usr/bin/ombrel-duck' --version | grep -qx 'ombrel-duck $version'"
check "unpacked .deb: ombrel-duck starts from the factory preset found beside it" \
	starts_from_voice_over "$work/root/usr/bin/ombrel-duck"
check "unpacked .deb: the user unit starts /usr/bin/ombrel-duck" \
	grep -qx 'ExecStart=/usr/bin/ombrel-duck' "$work/root/usr/lib/systemd/user/ombrel-duck.service"
check "unpacked .deb: ombrel-describe loads the plug-in" \
	build/release/tools/ombrel-describe "$work/root/usr/lib/vst3/Ombrel.vst3"
juce_host=build/release/tests/juce_host/ombrel-juce-host
if [ -x "$juce_host" ]; then
	check "unpacked .deb: the JUCE host scans, sets, runs and restores the plug-in, and loads a factory preset" \
		cmake/with-xvfb.sh "$juce_host" "$work/root/usr/lib/vst3/Ombrel.vst3" --checks scan,parameters,audio,state \
		--preset "$work/root/usr/share/vst3/presets/Harvoy/Ombrel/Podcast Music Bed.vstpreset" \
		--expect "Duck Amount=-9.0" --expect "Duck Threshold=-45.0" --expect "Duck Release=700" --expect "Gain=-3.0"
else
	echo "skipped: the JUCE host (not built in build/release)"
fi

# The LV2 bundle from there: lilv finds it with its presets, and lv2apply runs it.
lv2_from_root() {
	LV2_PATH="$work/root/usr/lib/lv2" lv2info https://www.harvoy.com/plugins/ombrel >"$work/lv2info" 2>&1 &&
		grep -q 'Podcast Music Bed' "$work/lv2info" &&
		LV2_PATH="$work/root/usr/lib/lv2" lv2apply -i "$work/in-mono.wav" -o "$work/lv2.wav" -c gain -6 \
			https://www.harvoy.com/plugins/ombrel
}
check "unpacked .deb: lilv lists the LV2 plug-in's factory presets and lv2apply runs it" lv2_from_root
check "unpacked .deb: the LV2 plug-in's Turtle names its licence" \
	grep -q 'doap:license <http://spdx.org/licenses/GPL-3.0-or-later>' "$work/root/usr/lib/lv2/Ombrel.lv2/ombrel.ttl"

# ombrel-duck on the desktop's menus: the entry and the metainfo as their validators read
# them (no message at all from desktop-file-validate, no error or warning from
# appstreamcli), and the icon at each size.
desktop_entry_clean() {
	desktop-file-validate "$1" >"$work/desktop-validate" 2>&1
	status=$?
	cat "$work/desktop-validate"
	[ "$status" -eq 0 ] && [ ! -s "$work/desktop-validate" ]
}
metainfo_clean() {
	appstreamcli validate --no-net "$1" >"$work/appstream-validate" 2>&1
	status=$?
	cat "$work/appstream-validate"
	[ "$status" -eq 0 ] && ! grep -q '^[EW]: ' "$work/appstream-validate"
}
icons_sized() {
	for size in 48 64 128 256; do
		file "$1/${size}x$size/apps/ombrel-duck.png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || return 1
	done
}
check "unpacked .deb: desktop-file-validate passes the menu entry without a message" \
	desktop_entry_clean "$work/root/usr/share/applications/ombrel-duck.desktop"
check "unpacked .deb: appstreamcli validate --no-net passes the metainfo" \
	metainfo_clean "$work/root/usr/share/metainfo/com.harvoy.ombrel_ducker.metainfo.xml"
check "unpacked .deb: the menu entry opens the window of /usr/bin's ombrel-duck, with its icon" \
	grep -qx 'Exec=ombrel-duck --window' "$work/root/usr/share/applications/ombrel-duck.desktop"
check "unpacked .deb: ombrel-duck's icon at 48, 64, 128 and 256 pixels (RGBA PNG)" \
	icons_sized "$work/root/usr/share/icons/hicolor"

# --- the Linux archive ----------------------------------------------------------------------
tar -tzf "$tgz" | sed -n '/[^/]$/p' | sort >"$work/tar-files"
check ".tar.gz file list (a prefix: nothing in its root)" diff -u tests/package/tar-files.txt "$work/tar-files"
mkdir -p "$work/tar"
tar -C "$work/tar" -xzf "$tgz"
check ".tar.gz: COPYING is the GPL version 3" \
	cmp /usr/share/common-licenses/GPL-3 "$work/tar/Ombrel-$version-linux-x86_64/share/doc/ombrel/COPYING"
check ".tar.gz: ombrel-render renders with a factory preset found beside it" \
	renders_mono "$work/tar/Ombrel-$version-linux-x86_64/bin/ombrel-render"
check ".tar.gz: ombrel-duck starts from the factory preset found beside it" \
	starts_from_voice_over "$work/tar/Ombrel-$version-linux-x86_64/bin/ombrel-duck"
check ".tar.gz: the user unit starts ombrel-duck from /usr/local/bin (the prefix it is unpacked into)" \
	grep -qx 'ExecStart=/usr/local/bin/ombrel-duck' \
	"$work/tar/Ombrel-$version-linux-x86_64/lib/systemd/user/ombrel-duck.service"

# --- the Windows zip ------------------------------------------------------------------------
unzip -Z1 "$zip" | sed -n '/[^/]$/p' | sort >"$work/zip-files"
check ".zip file list" diff -u tests/package/zip-files.txt "$work/zip-files"
mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
check ".zip: the DLL exports the entry points and imports only Windows' own DLLs" \
	cmake -DOBJDUMP=x86_64-w64-mingw32-objdump \
	-DMODULE="$work/zip/Ombrel-$version-windows-x64/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3" \
	-P tests/win/check_module.cmake
check ".zip: COPYING.txt is the GPL version 3 (Windows line ends)" \
	sh -c 'sed "s/\$/\r/" /usr/share/common-licenses/GPL-3 | cmp - "$1"' - \
	"$work/zip/Ombrel-$version-windows-x64/COPYING.txt"

# --- the Windows installer --------------------------------------------------------------------
# Its pages, what it writes and removes are tested under Wine (tools/test-installer.sh).
check "setup.exe: a 64-bit Windows program" \
	sh -c 'x86_64-w64-mingw32-objdump -p "$1" | grep -q "^Magic.*(PE32+)"' - "$setup"

# --- the build environment -------------------------------------------------------------------
# The .buildinfo names the four files by their checksums and lists the packages of the
# build with the versions installed here (the compilers, the C library, the packaging tools).
buildinfo="dist/ombrel_${version}_amd64.buildinfo"
buildinfo_matches() {
	for f in "$deb" "$tgz" "$zip" "$setup"; do
		grep -qxF " $(sha256sum <"$f" | cut -d' ' -f1) $(stat -c %s "$f") $(basename "$f")" "$buildinfo" ||
			{ echo "no matching Checksums-Sha256 line for $f"; return 1; }
	done
	for p in g++-12 binutils libc6-dev libstdc++-12-dev dpkg-dev help2man g++-mingw-w64-x86-64-posix nsis gzip xz-utils; do
		v=$(dpkg-query -W -f='${Version}' "$p")
		grep -qxF -e " $p (= $v)," -e " $p (= $v)" "$buildinfo" ||
			{ echo "$p is not listed with its installed version"; return 1; }
	done
	! grep -q '^Build-Date:' "$buildinfo"
}
check ".buildinfo: the four files' checksums and the build packages with their versions" buildinfo_matches

# --- the same bytes from another folder, later ----------------------------------------------
# A path with a space, as a user's "My Projects" has.
second="$work/second copy/ombrel"
mkdir -p "$second"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$second"
echo "== reproducibility: packaging again in $second"
OMBREL_DIST="$second/dist" "$second/tools/package.sh" >"$work/second.log" 2>&1 ||
	{ cat "$work/second.log"; exit 1; }
(cd dist && sha256sum -- *) >"$work/first.sha256"
(cd "$second/dist" && sha256sum -- *) >"$work/second.sha256"
echo "first build:"
cat "$work/first.sha256"
echo "second build:"
cat "$work/second.sha256"
check "reproducible: the same four files and .buildinfo, byte for byte" diff -u "$work/first.sha256" "$work/second.sha256"

if [ "$failures" -ne 0 ]; then
	echo "test-package: $failures check(s) failed" >&2
	exit 1
fi
echo "test-package: every check passed"
