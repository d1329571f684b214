#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job: build the plug-in, install the bundle and its starting presets into ~/.vst3
# and the LV2 bundle into ~/.lv2, show what a host sees of it, then make the demo and render
# it with ombrel-render.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Ombrel ombrel_lv2_bundle ombrel-describe ombrel-render ombrel_presets

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Ombrel.vst3"
cp -R build/release/Ombrel.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Ombrel.vst3"
# The LV2 bundle (the same effect, face and factory presets) for hosts without VST 3.
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Ombrel.lv2"
cp -R build/release/Ombrel.lv2 "$HOME/.lv2/"
echo "Installed $HOME/.lv2/Ombrel.lv2"
echo
build/release/tools/ombrel-describe "$HOME/.vst3/Ombrel.vst3"

# The factory presets (made by the build from presets/factory-presets.txt), in the
# per-user folder named after the factory's vendor and class.
render=build/release/tools/ombrel-render
presets=$("$render" --preset-folder)
mkdir -p "$presets"
cp build/release/share/vst3/presets/Harvoy/Ombrel/*.vstpreset "$presets/"
echo
echo "Presets in $presets:"
ls -1 "$presets"

echo
echo "Demo:"
tools/demo.sh "$root/build/release" "$root/build/demo"
