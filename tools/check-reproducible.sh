#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the release files twice, on this machine and in a fresh Debian 12 chroot made with
# debootstrap from the package registry this machine uses (its apt sources and Acquire
# settings), where only what tools/bootstrap.sh installs is installed, and compares them.
# The two environments share nothing but the kernel and the source tree: one snapshot of
# it (git ls-files), packaged in each. Prints each file's hash from both, the difference between the two
# .buildinfo files (the build packages and their versions) and, for files that differ,
# a diffoscope report in the work folder.
#
#   tools/check-reproducible.sh [--reuse]
#
# Needs root (runs itself through sudo otherwise); installs debootstrap and diffoscope
# when missing. Work folder: $OMBREL_REPRO_DIR, default /var/tmp/ombrel-reproducible; the
# chroot is made afresh each time unless --reuse is given and one is there. Takes long
# (the chroot downloads a full toolchain): not part of tools/test-all.sh.
# Exits with 0 when all release files are the same, byte for byte, 1 when any differs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "$(id -u)" -ne 0 ]; then
	exec sudo env OMBREL_REPRO_DIR="${OMBREL_REPRO_DIR:-}" "$0" "$@"
fi

reuse=""
case "${1:-}" in
--reuse) reuse=1 ;;
"") ;;
*) echo "usage: tools/check-reproducible.sh [--reuse]" >&2; exit 2 ;;
esac

# Its own tools, here only (not in tools/bootstrap.sh: the chroot gets exactly that list).
for p in debootstrap diffoscope-minimal; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
		DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done

work=${OMBREL_REPRO_DIR:-/var/tmp/ombrel-reproducible}
chroot="$work/chroot"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# The Debian archive of this machine's sources (the first bookworm entry), for debootstrap.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
	awk '/^deb / && $3 == "bookworm" { print $2; exit }
	     /^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri { print uri; exit }')
[ -n "$mirror" ] || { echo "check-reproducible: no bookworm entry in /etc/apt/sources*" >&2; exit 1; }

mounted=""
unmount() {
	for m in $mounted; do umount -l "$chroot/$m" 2>/dev/null || true; done
	mounted=""
}
trap unmount EXIT INT TERM

# --- the chroot -----------------------------------------------------------------------------
if [ -z "$reuse" ] || [ ! -e "$chroot/.ombrel-ready" ]; then
	# Never delete through a mount left by an interrupted run (its /dev is this machine's).
	if grep -q " $chroot/" /proc/mounts; then
		echo "check-reproducible: $chroot still has mounts: umount them first" >&2
		exit 1
	fi
	rm -rf "$work"
	mkdir -p "$work"
	echo "== check-reproducible: debootstrap bookworm from $mirror into $chroot"
	debootstrap --variant=minbase bookworm "$chroot" "$mirror" >"$work/debootstrap.log" 2>&1 ||
		{ tail -n 30 "$work/debootstrap.log"; exit 1; }
	# The same registry as this machine: its Debian sources and its Acquire settings
	# (proxy, validity of release files), nothing else of its apt configuration.
	rm -f "$chroot/etc/apt/sources.list"
	for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
		[ -f "$f" ] && grep -q '^[^#]*debian' "$f" && cp "$f" "$chroot$f"
	done
	for f in /etc/apt/apt.conf.d/*; do
		[ -f "$f" ] && grep -q '^[[:space:]]*Acquire::' "$f" && cp "$f" "$chroot$f"
	done
	touch "$chroot/.ombrel-ready"
fi
cp /etc/resolv.conf "$chroot/etc/resolv.conf"
for m in proc dev dev/pts sys; do
	case $m in
	proc) mount -t proc proc "$chroot/proc" ;;
	*) mount --bind "/$m" "$chroot/$m" ;;
	esac
	mounted="$m $mounted"
done

# --- one snapshot of the tree for both builds --------------------------------------------
snapshot="$work/src/ombrel"
rm -rf "$work/src"
mkdir -p "$snapshot"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$snapshot"

# --- the build in the chroot: bootstrap.sh, then package.sh -------------------------------
rm -rf "$chroot/src"
mkdir -p "$chroot/src"
cp -a "$snapshot" "$chroot/src/ombrel"
echo "== check-reproducible: packaging in the chroot (log: $work/chroot.log)"
chroot "$chroot" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
	SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" OMBREL_DIST=/src/dist \
	sh -c 'cd /src/ombrel && tools/bootstrap.sh && tools/package.sh' >"$work/chroot.log" 2>&1 ||
	{ tail -n 40 "$work/chroot.log"; exit 1; }
unmount
rm -rf "$work/chroot-dist"
cp -R "$chroot/src/dist" "$work/chroot-dist"

# --- the build on this machine, from scratch, of the same snapshot ---------------------------
echo "== check-reproducible: packaging on this machine (log: $work/host.log)"
(cd "$snapshot" && OMBREL_DIST="$work/host-dist" tools/package.sh) >"$work/host.log" 2>&1 ||
	{ tail -n 40 "$work/host.log"; exit 1; }

# --- the comparison -------------------------------------------------------------------------
echo "== check-reproducible: this machine | the chroot"
different=0
for f in "$work/host-dist"/*; do
	name=$(basename "$f")
	other="$work/chroot-dist/$name"
	host_hash=$(sha256sum <"$f" | cut -c1-16)
	chroot_hash=$( [ -f "$other" ] && sha256sum <"$other" | cut -c1-16 || echo missing)
	if [ "$host_hash" = "$chroot_hash" ]; then
		echo "same:      $host_hash  $name"
	else
		echo "DIFFERENT: $host_hash | $chroot_hash  $name"
		different=1
		case $name in
		*.buildinfo) ;;
		*) if command -v diffoscope >/dev/null; then
			diffoscope --text "$work/diffoscope-$name.txt" "$f" "$other" >/dev/null 2>&1 || true
			echo "           diffoscope: $work/diffoscope-$name.txt"
		fi ;;
		esac
	fi
done
buildinfo=$(cd "$work/host-dist" && ls -- *.buildinfo 2>/dev/null | head -n 1)
if [ -n "$buildinfo" ] && [ -f "$work/chroot-dist/$buildinfo" ]; then
	echo "== build packages that differ (- this machine, + the chroot):"
	sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$work/host-dist/$buildinfo" | sed '1d;$d;s/,$//' >"$work/host-packages"
	sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$work/chroot-dist/$buildinfo" | sed '1d;$d;s/,$//' >"$work/chroot-packages"
	diff -U0 "$work/host-packages" "$work/chroot-packages" | grep '^[-+] ' || echo "  none"
fi
if [ "$different" -ne 0 ]; then
	echo "check-reproducible: the release files differ" >&2
	exit 1
fi
echo "check-reproducible: the same release files, byte for byte"
