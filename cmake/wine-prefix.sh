# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions for the scripts that run Windows programs in a throw-away Wine prefix
# (tools/test-windows.sh, tools/test-installer.sh). Source it; it sets nothing by itself.

# find_wine: sets wine and wineserver to 64-bit Wine's loader and server, or fails.
find_wine() {
	if [ -x /usr/lib/wine/wine64 ]; then
		wine=/usr/lib/wine/wine64
	elif command -v wine64 >/dev/null 2>&1; then
		wine=$(command -v wine64)
	else
		echo "${0##*/}: 64-bit Wine is missing (package wine64)" >&2
		return 2
	fi
	if [ -x /usr/lib/wine/wineserver ]; then
		wineserver=/usr/lib/wine/wineserver
	else
		wineserver=$(command -v wineserver)
	fi
}

# start_wine_prefix PREFIX LOG: a fresh 64-bit prefix in PREFIX, with one server kept for
# the whole run instead of one per program; wineboot's output goes to LOG (shown on failure).
start_wine_prefix() {
	export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
	export WINESERVER="$wineserver" WINELOADER="$wine"
	mkdir -p "$WINEPREFIX"
	"$wineserver" -p
	if ! "$wine" wineboot -i >"$2" 2>&1; then
		cat "$2" >&2
		return 1
	fi
}

# stop_wine_prefix PREFIX: ends the prefix's Wine processes and removes the server's lock
# folder, named after the prefix's device and inode. Nothing when PREFIX was never made.
stop_wine_prefix() {
	[ -d "$1" ] || return 0
	"$wineserver" -k 2>/dev/null || true
	"$wineserver" -w 2>/dev/null || true
	server=$(printf 'server-%x-%x' "0x$(stat -c %D "$1")" "$(stat -c %i "$1")")
	for dir in /tmp/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
		[ -d "$dir" ] || continue
		rm -rf "$dir"
		rmdir "$(dirname "$dir")" 2>/dev/null || true
	done
}
