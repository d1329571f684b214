#!/bin/sh
# Runs a command on a private Xvfb display that lives exactly as long as the command:
#   tools/with-xvfb.sh <command> [arguments...]
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide.
# Exits with the command's status; 2 when no display could be started.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
	echo "with-xvfb: Xvfb is missing (package xvfb)" >&2
	exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb_pid=""
cleanup() {
	if [ -n "$xvfb_pid" ]; then
		kill "$xvfb_pid" 2>/dev/null
		wait "$xvfb_pid" 2>/dev/null
	fi
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server writes its display number into the pipe once it accepts connections; when it
# fails to start, the pipe closes empty.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display <"$work/display" || display=""
if [ -z "$display" ]; then
	echo "with-xvfb: Xvfb did not start:" >&2
	cat "$work/xvfb.log" >&2
	exit 2
fi

DISPLAY=":$display" "$@"
