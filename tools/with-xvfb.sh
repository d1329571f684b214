#!/bin/sh
# Runs a command on a private Xvfb display that lives exactly as long as the command:
#   tools/with-xvfb.sh <command> [arguments...]
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide.
# Exits with the command's status; 2 when no display could be started.
set -u

if [ $# -eq 0 ]; then
	echo "usage: with-xvfb.sh <command> [arguments...]" >&2
	exit 2
fi
for tool in Xvfb xauth; do
	if ! command -v "$tool" >/dev/null 2>&1; then
		echo "with-xvfb: $tool is missing (packages xvfb xauth)" >&2
		exit 2
	fi
done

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

# Only clients with this run's cookie get in. The server takes every cookie of the file,
# whatever display it names; clients look for their display's, added once it is known.
export XAUTHORITY="$work/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$XAUTHORITY" add ":0" . "$cookie" 2>/dev/null

# The server writes its display number into the pipe once it accepts connections; when it
# fails to start, the pipe closes empty.
mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$XAUTHORITY" -screen 0 1280x1024x24 \
	3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display <"$work/display" || display=""
if [ -z "$display" ]; then
	echo "with-xvfb: Xvfb did not start:" >&2
	cat "$work/xvfb.log" >&2
	exit 2
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"

DISPLAY=":$display" "$@"
