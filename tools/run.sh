#!/bin/sh
# The main job: build the plug-in, install the bundle into ~/.vst3 and show what a
# host sees of it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Ombrel ombrel-describe

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Ombrel.vst3"
cp -R build/release/Ombrel.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Ombrel.vst3"
echo
build/release/tools/ombrel-describe "$HOME/.vst3/Ombrel.vst3"
