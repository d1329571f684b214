#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests the Windows installer under 64-bit Wine, in a fresh Wine prefix on a private Xvfb
# display, both thrown away afterwards. In one prefix, in the order a machine sees them:
#   - a silent install (/S) puts exactly the files of tests/package/installer-files.txt
#     in place, the same bytes as the zip's, and writes the uninstall entry in the 64-bit
#     registry view with every value Apps & Features shows;
#   - the module tests ModuleWin.* load the installed DLL (OMBREL_MODULE);
#   - a second install over a damaged, older-looking first one (a DLL cut short, a preset
#     deleted, the entry's version 0.9.0) puts the same files back, keeps one entry with
#     this version, and the module tests pass again;
#   - the silent uninstall, run as the entry's QuietUninstallString says, leaves no file
#     and no folder of ours and no entry, and the preset a user saved in Documents stays.
# With --screenshots DIR it instead opens the installer's pages and saves the licence and
# components pages as DIR/installer-licence.png and DIR/installer-components.png.
#
# Usage: tools/test-installer.sh [--screenshots DIR] [setup.exe]
#   (default: dist/'s installer; the module tests need build/windows, which
#   tools/test-windows.sh builds before it calls this)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

shots=""
if [ "${1:-}" = "--screenshots" ]; then
	shots=$(mkdir -p "$2" && cd "$2" && pwd)
	shift 2
fi
version=$(tools/version.sh)
setup=${1:-dist/Ombrel-$version-windows-x64-setup.exe}
[ -f "$setup" ] || { echo "test-installer: no installer at $setup (tools/package.sh makes it)" >&2; exit 2; }
setup=$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")

# A display of our own: the installer's windows exist even when silent.
if [ -z "${OMBREL_INSTALLER_XVFB:-}" ]; then
	if [ -n "$shots" ]; then
		exec env OMBREL_INSTALLER_XVFB=1 cmake/with-xvfb.sh "$0" --screenshots "$shots" "$setup"
	fi
	exec env OMBREL_INSTALLER_XVFB=1 cmake/with-xvfb.sh "$0" "$setup"
fi

. "$root/cmake/wine-prefix.sh"
find_wine || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-installer.XXXXXX")
cleanup() {
	status=$?
	stop_wine_prefix "$work/prefix"
	rm -rf "$work"
	exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== fresh Wine prefix for the installer"
# Wine links the user's Documents to the Unix home's: a home of the test's own.
export HOME="$work/home"
mkdir -p "$HOME"
start_wine_prefix "$work/prefix" "$work/wineboot.log" || exit 1
c="$WINEPREFIX/drive_c"
setup_win="Z:$(printf '%s' "$setup" | tr / '\\')"

# --- screenshots of the pages, for the README and the release notes -----------------------
if [ -n "$shots" ]; then
	"$wine" "$setup_win" >"$work/setup.log" 2>&1 &
	window=$(timeout 60 xdotool search --sync --onlyvisible --name "Ombrel $version Setup" | head -n 1)
	# shot NAME: the installer's window, as the screen shows it.
	shot() {
		sleep 2
		eval "$(xdotool getwindowgeometry --shell "$window")"
		import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$1"
		echo "wrote $shots/$1"
	}
	shot installer-licence.png
	xdotool windowfocus --sync "$window" key --window "$window" Return
	shot installer-components.png
	"$wineserver" -k
	exit 0
fi

# --- the tests ------------------------------------------------------------------------------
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

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
bundle='C:\Program Files\Common Files\VST3\Ombrel.vst3'
dll="$bundle"'\Contents\x86_64-win\Ombrel.vst3'
uninstaller='C:\Program Files\Harvoy\Ombrel\uninstall.exe'
# Where the installer writes, under drive_c (folders it may create, or files in them).
ours="Program Files/Common Files/VST3/Ombrel.vst3
Program Files/Harvoy
ProgramData/VST3 Presets/Harvoy"

installed_files() { # the files of ours, sorted, one a line
	printf '%s\n' "$ours" | while IFS= read -r p; do
		[ ! -e "$c/$p" ] || (cd "$c" && find "$p" -type f)
	done | sort
}
reg_values() { # reg_values VIEW: the Ombrel entry's values as NAME=VALUE lines
	"$wine" reg query "$key\\Ombrel" "/reg:$1" 2>/dev/null | tr -d '\r' |
		sed -n 's/^    \([A-Za-z]*\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p' | sort
}
entries() { # entries VIEW: how many uninstall entries name Ombrel
	"$wine" reg query "$key" "/reg:$1" 2>/dev/null | tr -d '\r' | grep -ci '\\Ombrel$' || true
}
run_silent() { # run_silent WINDOWS-PATH ARGS...: a program under Wine, and the copy it may start
	"$wine" "$@" || return
	# An NSIS uninstaller copies itself to %TEMP% as Au_.exe, starts the copy and returns:
	# wait for this prefix's copy to end.
	i=0
	while uninstaller_running; do
		i=$((i + 1))
		[ $i -le 600 ] || { echo "the uninstaller did not end within 60 s"; return 1; }
		sleep 0.1
	done
}
uninstaller_running() {
	for p in /proc/[0-9]*; do
		tr '\0' '\n' <"$p/cmdline" 2>/dev/null | grep -q 'Au_\.exe' &&
			tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
	done
	return 1
}

files_in_place() {
	installed_files >"$work/installed"
	diff -u tests/package/installer-files.txt "$work/installed"
}
# The installed files hold the zip's bytes (both come from the same staging).
same_bytes_as_zip() {
	zip="$(dirname "$setup")/Ombrel-$version-windows-x64.zip"
	[ -f "$zip" ] || { echo "no zip beside the installer"; return 1; }
	rm -rf "$work/zip" && mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip"
	z="$work/zip/Ombrel-$version-windows-x64"
	cmp "$z/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3" \
		"$c/Program Files/Common Files/VST3/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3" &&
		cmp "$z/COPYING.txt" "$c/Program Files/Harvoy/Ombrel/COPYING.txt" &&
		cmp "$z/LICENSE.txt" "$c/Program Files/Harvoy/Ombrel/LICENSE.txt" &&
		for f in "$z/VST3 Presets/Harvoy/Ombrel/"*.vstpreset; do
			cmp "$f" "$c/ProgramData/VST3 Presets/Harvoy/Ombrel/$(basename "$f")" || return 1
		done
}
entry_complete() {
	reg_values 64 >"$work/values"
	cat "$work/values"
	v() { sed -n "s/^$1=//p" "$work/values"; }
	dll_kb=$(($(stat -c %s "$c/Program Files/Common Files/VST3/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3") / 1024))
	test "$(v DisplayName)" = "Ombrel" &&
		test "$(v DisplayVersion)" = "$version" &&
		test "$(v Publisher)" = "Harvoy" &&
		test "$(v InstallLocation)" = "$bundle" &&
		test "$(v UninstallString)" = "\"$uninstaller\"" &&
		test "$(v QuietUninstallString)" = "\"$uninstaller\" /S" &&
		test "$(($(v EstimatedSize)))" -ge "$dll_kb"
}
one_entry() {
	test "$(entries 64)" -eq 1 && test "$(entries 32)" -eq 0
}
module_tests() {
	if [ -f build/windows/CTestTestfile.cmake ]; then
		OMBREL_MODULE="$dll" ctest --preset windows --no-tests=error -R '^ModuleWin\.'
	else
		echo "build/windows is not built (tools/test-windows.sh builds it)"
		return 1
	fi
}

echo "== silent install"
check "silent install exits 0" run_silent "$setup_win" /S
check "the bundle, the factory presets and our folder, exactly" files_in_place
check "the installed files are the zip's bytes" same_bytes_as_zip
check "the uninstall entry (64-bit view) holds every value" entry_complete
reg_values 64 | sed 's/^/    /'
check "one uninstall entry, none in the 32-bit view" one_entry
check "ModuleWin.* load the installed DLL" module_tests

echo "== second install over a damaged, older-looking first one"
sha() { (cd "$c" && installed_files | while IFS= read -r f; do sha256sum "$f"; done); }
sha >"$work/first.sha256"
printf 'MZ' >"$c/Program Files/Common Files/VST3/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3"
rm "$c/ProgramData/VST3 Presets/Harvoy/Ombrel/Mono Check.vstpreset"
"$wine" reg add "$key\\Ombrel" /v DisplayVersion /d 0.9.0 /f /reg:64 >/dev/null
check "second silent install exits 0" run_silent "$setup_win" /S
restored() {
	sha >"$work/second.sha256"
	diff -u "$work/first.sha256" "$work/second.sha256"
}
check "the same files with the same bytes again" restored
check "still one uninstall entry" one_entry
check "the uninstall entry holds every value, this version's" entry_complete
check "ModuleWin.* load the reinstalled DLL" module_tests

echo "== silent uninstall, as the entry says"
documents="$c/users/$(id -un)/Documents"
user_preset="$documents/VST3 Presets/Harvoy/Ombrel/My Preset.vstpreset"
mkdir -p "$(dirname "$user_preset")"
cp "$c/ProgramData/VST3 Presets/Harvoy/Ombrel/Wide Stereo.vstpreset" "$user_preset"
cp "$user_preset" "$work/my-preset"
quiet=$(reg_values 64 | sed -n 's/^QuietUninstallString=//p')
# "path" args: the quoted program, then its arguments.
program=${quiet#\"}
program=${program%%\"*}
arguments=${quiet#\"*\" }
check "silent uninstall ($quiet) exits 0" run_silent "$program" $arguments
nothing_left() {
	installed_files >"$work/left"
	cat "$work/left"
	test ! -s "$work/left" &&
		printf '%s\n' "$ours" "ProgramData/VST3 Presets" | while IFS= read -r p; do
			test ! -e "$c/$p" || { echo "left: $p"; exit 1; }
		done
}
check "no file or folder of ours is left" nothing_left
check "no uninstall entry is left" sh -c "test \"\$1\" -eq 0 && test \"\$2\" -eq 0" - "$(entries 64)" "$(entries 32)"
check "the user's preset in Documents is still there" cmp "$work/my-preset" "$user_preset"

if [ "$failures" -ne 0 ]; then
	echo "test-installer: $failures check(s) failed" >&2
	exit 1
fi
echo "test-installer: every check passed"
