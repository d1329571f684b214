#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a daemon test with a home of its own standing in for the user's, holding what a
# desktop keeps there (WirePlumber's chosen devices, ombrel-duck's remembered settings),
# and fails when the run added, changed or removed anything in it.
#   home_untouched.sh <command> [arguments...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/state/wireplumber" "$home/.config/ombrel"
printf '[default-nodes]\ndefault.configured.audio.sink=my-speakers\n' >"$home/.local/state/wireplumber/default-nodes"
printf 'my settings' >"$home/.config/ombrel/ombrel-duck.vstpreset"
snapshot() {
	(cd "$home" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}
before=$(snapshot)
status=0
env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" "$@" || status=$?
after=$(snapshot)
if [ "$before" != "$after" ]; then
	echo "home_untouched.sh: the run changed the user's home:" >&2
	printf '%s\n' "$before" >"$home.before"
	printf '%s\n' "$after" | diff "$home.before" - >&2 || true
	rm -f "$home.before"
	exit 1
fi
echo "the user's home: untouched"
exit $status
