#!/bin/sh
# The main job: build the plug-in, install the bundle and its starting presets into ~/.vst3
# and the LV2 bundle into ~/.lv2, show what a host sees of it, then make the demo and render
# it with ombrel-render.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Ombrel ombrel_lv2_bundle ombrel-describe ombrel-render

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Ombrel.vst3"
cp -R build/release/Ombrel.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Ombrel.vst3"
# The LV2 bundle (the same effect and face, with its three presets) for hosts without VST 3.
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Ombrel.lv2"
cp -R build/release/Ombrel.lv2 "$HOME/.lv2/"
echo "Installed $HOME/.lv2/Ombrel.lv2"
echo
build/release/tools/ombrel-describe "$HOME/.vst3/Ombrel.vst3"

# Starting presets, in the per-user folder named after the factory's vendor and class.
render=build/release/tools/ombrel-render
presets=$("$render" --preset-folder)
mkdir -p "$presets"
"$render" --save-preset "$presets/Voice-over Ducking.vstpreset" \
	--set "Duck Amount=-15" --set "Duck Threshold=-40" --set "Duck Release=400"
"$render" --save-preset "$presets/Mono Check.vstpreset" --set Mono=On
"$render" --save-preset "$presets/Wide Stereo.vstpreset" --set Width=160
echo
echo "Presets in $presets:"
ls -1 "$presets"

echo
echo "Demo:"
tools/demo.sh "$root/build/release" "$root/build/demo"
