#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the release's version, read from the one place it is set: CMakeLists.txt's
# project(VERSION ...). The packaging scripts name their files with it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "version: no project(Ombrel VERSION ...) in CMakeLists.txt" >&2; exit 1; }
echo "$version"
