#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a private Xvfb display that is started here and stopped afterwards.
# The server picks a free display number itself (-displayfd), so that runs side by side
# never meet; only this run's cookie lets clients in.
#   with-xvfb.sh [--depth N] command [args...]
set -u
depth=24
if [ "${1:-}" = "--depth" ]; then
	depth=$2
	shift 2
fi
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh [--depth N] command [args...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is not installed (package xvfb)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-xvfb.XXXXXX")
pid=""
stop() {
	if [ -n "$pid" ]; then
		kill "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	fi
	rm -rf "$work"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

export XAUTHORITY="$work/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server loads every cookie of the file, whatever display it was written for.
xauth -q -f "$XAUTHORITY" add ":0" . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$XAUTHORITY" -screen 0 1280x1024x"$depth" \
	3>"$work/display" >"$work/xvfb.log" 2>&1 &
pid=$!

i=0
until [ -s "$work/display" ]; do
	i=$((i + 1))
	if [ $i -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
		echo "with-xvfb: Xvfb did not start" >&2
		cat "$work/xvfb.log" >&2
		exit 1
	fi
	sleep 0.05
done
display=$(head -n 1 "$work/display")
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
export DISPLAY=":$display"

"$@"
exit $?
