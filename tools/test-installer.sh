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
#   - a silent upgrade while a host has the old DLL loaded (tests/win/dll_holder.exe, a
#     stand-in host) exits 0, puts the new DLL in place, moves the held one aside and
#     schedules it for deletion at the next restart (PendingFileRenameOperations), writes
#     this version into the entry, and the host runs on and lets go cleanly; the next
#     install, with nothing held, leaves no moved file behind;
#   - with the DLL opened so that it can be neither written nor renamed, the installer and
#     the uninstaller exit 32 and change nothing: the same files, the old version's entry;
#   - the silent uninstall, run as the entry's QuietUninstallString says while a host has
#     the DLL loaded, leaves no file and no folder of ours and no entry but the moved DLL,
#     which is scheduled and goes at Wine's next restart (wineboot -r), and the preset a
#     user saved in Documents stays; installed again and uninstalled with nothing held,
#     nothing of ours is left at once.
# With --screenshots DIR it instead opens the installer's pages and saves the licence and
# components pages as DIR/installer-licence.png and DIR/installer-components.png.
#
# Usage: tools/test-installer.sh [--screenshots DIR] [setup.exe]
#   (default: dist/'s installer; the module tests and the stand-in host need build/windows,
#   which tools/test-windows.sh builds before it calls this)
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
run_silent() { # run_silent WINDOWS-PATH ARGS...: a program under Wine
	"$wine" "$@"
}
run_uninstaller() { # run_uninstaller WINDOWS-PATH ARGS...: an NSIS uninstaller, and its copy
	"$wine" "$@" || return
	# Unless run in place (_?=), an NSIS uninstaller copies itself to %TEMP%
	# (~nsuN.tmp\Un.exe; Au_.exe before NSIS 3), starts the copy and returns at once: wait
	# for this prefix's copy to show (it may take a moment) and then to end.
	i=0
	until uninstaller_running; do
		i=$((i + 1))
		[ $i -le 20 ] || break
		sleep 0.1
	done
	i=0
	while uninstaller_running; do
		i=$((i + 1))
		[ $i -le 600 ] || { echo "the uninstaller did not end within 60 s"; return 1; }
		sleep 0.1
	done
}
uninstaller_running() { # one grep over every process's command line, then the matches' prefix
	# (/proc paths hold no spaces)
	for environ in $(grep -l -a -e 'Au_\.exe' -e '\\Un\.exe' /proc/[0-9]*/cmdline 2>/dev/null |
		sed 's|/cmdline$|/environ|'); do
		tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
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

# --- a host holds the plug-in while the installer and the uninstaller run --------------------
dll_dir="$c/Program Files/Common Files/VST3/Ombrel.vst3/Contents/x86_64-win"
vst3_dir="$c/Program Files/Common Files/VST3"
holder="$root/build/windows/tests/win/dll_holder.exe"
win_path() { printf 'Z:%s' "$1" | tr / '\\'; }
holder_pid=""
hold() { # hold load|lock: the stand-in host holds the installed DLL until release
	[ -f "$holder" ] || { echo "no $holder (tools/test-windows.sh builds it)"; return 1; }
	rm -f "$work/ready" "$work/release"
	"$wine" "$(win_path "$holder")" "$1" "$dll" "$(win_path "$work/ready")" \
		"$(win_path "$work/release")" >"$work/holder.log" 2>&1 &
	holder_pid=$!
	i=0
	until [ -s "$work/ready" ]; do
		kill -0 "$holder_pid" 2>/dev/null || { cat "$work/holder.log"; return 1; }
		i=$((i + 1))
		[ $i -le 600 ] || { echo "the holder did not hold the DLL within 60 s"; return 1; }
		sleep 0.1
	done
}
release() { # the holder lets go, and its exit status is 0
	[ -n "$holder_pid" ] || { echo "no holder running"; return 1; }
	: >"$work/release"
	status=0
	wait "$holder_pid" || status=$?
	holder_pid=""
	cat "$work/holder.log"
	test "$status" -eq 0
}
exits() { # exits CODE COMMAND...: the command's exit status is CODE
	want=$1
	shift
	status=0
	"$@" || status=$?
	echo "exit status $status"
	test "$status" -eq "$want"
}
# An older-looking install: a DLL that still loads but differs (bytes appended), and the
# entry's version 0.9.0.
make_old() {
	printf 'an older build' >>"$dll_dir/Ombrel.vst3"
	cp "$dll_dir/Ombrel.vst3" "$work/old.dll"
	"$wine" reg add "$key\\Ombrel" /v DisplayVersion /d 0.9.0 /f /reg:64 >/dev/null
}
version_is() { # version_is VERSION: the entry's DisplayVersion
	reg_values 64 | grep -qx "DisplayVersion=$1"
}
pending() { # the files set to go at the next restart, one a line
	"$wine" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
		/v PendingFileRenameOperations 2>/dev/null | tr -d '\r' |
		sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p' | sed 's/\\0/\n/g' | sed '/^$/d'
}
moved_aside() { # moved_aside FOLDER: exactly one Ombrel.vst3.old-<n> there, the old DLL, scheduled
	set -- "$1"/Ombrel.vst3.old-*
	[ $# -eq 1 ] && [ -f "$1" ] || { echo "moved files: $*"; return 1; }
	cmp "$work/old.dll" "$1" || return 1
	name='\??\C:\'$(printf '%s' "${1#"$c"/}" | tr / '\\')
	pending >"$work/pending"
	cat "$work/pending"
	grep -qxF "$name" "$work/pending" || { echo "not scheduled: $name"; return 1; }
}
new_dll_in_place() {
	cmp "$stage_dll" "$dll_dir/Ombrel.vst3"
}
stage_dll="$work/new.dll"
cp "$dll_dir/Ombrel.vst3" "$stage_dll"

echo "== silent upgrade while a host has the plug-in loaded"
make_old
check "a host loads the old DLL and holds it" hold load
check "the silent install exits 0" exits 0 run_silent "$setup_win" /S
check "the DLL is the installer's" new_dll_in_place
check "the held DLL is moved aside and scheduled for deletion" moved_aside "$dll_dir"
check "the entry says this version" version_is "$version"
check "the host still runs" kill -0 "$holder_pid"
check "the host works on and lets go cleanly" release
check "a silent install with nothing held exits 0" exits 0 run_silent "$setup_win" /S
check "no moved file is left, the files are exactly the installer's" files_in_place

echo "== the DLL open so that it can be neither written nor renamed"
make_old
sha >"$work/before.sha256"
unchanged() {
	sha >"$work/after.sha256"
	diff -u "$work/before.sha256" "$work/after.sha256"
}
check "a program opens the DLL without sharing it" hold lock
check "the silent install exits 32" exits 32 run_silent "$setup_win" /S
check "no file changed or added" unchanged
check "the entry still says 0.9.0" version_is 0.9.0
# In place (_?=, unquoted as NSIS wants it), the uninstaller returns its own exit code.
check "the silent uninstall, in place, exits 32" \
	exits 32 run_silent "$uninstaller" /S '_?=C:\Program' 'Files\Harvoy\Ombrel'
check "no file changed or removed" unchanged
check "the entry is still there" version_is 0.9.0
check "the program lets go" release

echo "== silent uninstall, as the entry says, while a host has the plug-in loaded"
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
check "a host loads the DLL and holds it" hold load
check "silent uninstall ($quiet) exits 0" run_uninstaller "$program" $arguments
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
check "the held DLL is moved out of the bundle and scheduled for deletion" moved_aside "$vst3_dir"
check "the host lets go cleanly" release
# Wine's restart carries out the pending deletions, as Windows' does.
restarted_clean() {
	"$wine" wineboot -r >/dev/null 2>&1 || return
	set -- "$vst3_dir"/Ombrel.vst3.old-*
	[ ! -e "$1" ] || { echo "left: $*"; return 1; }
}
check "after a restart the moved DLL is gone too" restarted_clean

echo "== install again, and the silent uninstall with nothing held"
check "silent install exits 0" run_silent "$setup_win" /S
check "the files are exactly the installer's" files_in_place
check "silent uninstall ($quiet) exits 0" run_uninstaller "$program" $arguments
check "no file or folder of ours is left" nothing_left
check "nothing moved aside" sh -c 'set -- "$1"/Ombrel.vst3.old-*; test ! -e "$1"' - "$vst3_dir"
check "no uninstall entry is left" sh -c "test \"\$1\" -eq 0 && test \"\$2\" -eq 0" - "$(entries 64)" "$(entries 32)"

if [ "$failures" -ne 0 ]; then
	echo "test-installer: $failures check(s) failed" >&2
	exit 1
fi
echo "test-installer: every check passed"
