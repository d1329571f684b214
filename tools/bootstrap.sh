#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing need on Debian 12, skipping what is already there.
# Runs apt-get through sudo when not root.
set -eu

packages="cmake ninja-build g++ pkg-config python3 locales
  juce-modules-source-data
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-open-sans fonts-dejavu-core libpng-dev
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
  libxcb1-dev libx11-dev libxtst-dev libxres-dev"

# The JUCE host of the tests: its X11 and image libraries (JUCE itself is in juce-modules-source-data).
packages="$packages libjpeg-dev zlib1g-dev"
# Fuzzing: clang with libFuzzer and the sanitizer runtimes (tools/fuzz.sh).
packages="$packages clang-14 libclang-rt-14-dev"
# ombrel-render and the demo of the main job: audio files, synthesis, speech, plots.
packages="$packages libsndfile1-dev sox espeak-ng gnuplot-nox"
# The LV2 bundle: its headers, the lilv host library of the tests, and Debian's LV2 hosts
# and validators that the tests run (lv2apply, jalv on JACK's dummy backend, sord_validate).
packages="$packages lv2-dev liblilv-dev lilv-utils jalv jackd2 sordi"
# ombrel-duck: PipeWire's client library, and the daemon, its tools (pw-play, pw-record,
# pw-link, pw-cli, pw-metadata) and the session manager that its tests run, on a D-Bus
# session of their own.
packages="$packages libpipewire-0.3-dev pipewire pipewire-bin wireplumber dbus-daemon"
# The release files (tools/package.sh) and their checks: Debian packaging tools, zip, the
# GPL's text (base-files) and NSIS for the Windows installer.
packages="$packages dpkg-dev lintian help2man zip unzip base-files nsis"
# ombrel-duck's menu entry and metainfo, checked by their validators; file, for the icons.
packages="$packages desktop-file-utils appstream file"
# Screenshots of the installer's pages (tools/test-installer.sh --screenshots).
packages="$packages xdotool imagemagick"

missing=""
for p in $packages; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ -n "$missing" ]; then
	echo "bootstrap: installing$missing"
	$sudo apt-get update -qq
	# Through env: sudo drops the caller's environment, and jackd2 asks a debconf question.
	$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

# A comma-decimal locale, so that the tests can show that texts ignore the host's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
	$sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
