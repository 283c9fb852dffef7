#!/usr/bin/env bash
# Installs the built VST3 bundle into the per-user VST3 folder (~/.vst3) and renders the
# built-in demo through the installed copy with dravelune-host.
# Usage: tools/install-and-demo.sh [build_dir]
set -euo pipefail
build_dir="${1:-build}"
bundle="$build_dir/BrenixDravelune.vst3"
host="$build_dir/tools/dravelune-host"
if [ ! -f "$bundle/Contents/x86_64-linux/BrenixDravelune.so" ] || [ ! -x "$host" ]; then
  echo "install-and-demo: build first (no bundle or host program in $build_dir)" >&2
  exit 1
fi

dest="${HOME:-/root}/.vst3"
mkdir -p "$dest"
# Copy next to the old bundle first, then swap, so a host scanning meanwhile never sees half a bundle.
rm -rf "$dest/.BrenixDravelune.vst3.new"
cp -R "$bundle" "$dest/.BrenixDravelune.vst3.new"
rm -rf "$dest/BrenixDravelune.vst3"
mv "$dest/.BrenixDravelune.vst3.new" "$dest/BrenixDravelune.vst3"
echo "Installed the VST3 bundle: $dest/BrenixDravelune.vst3"

demo_dir="$(cd "$build_dir" && pwd)/demo"
# The plug-in reads (and may create) its settings folder under $XDG_CONFIG_HOME: the demo
# gets a temporary one, so the user's own ~/.config/BrenixDravelune is neither read nor made.
settings_dir="$(mktemp -d)"
trap 'rm -rf "$settings_dir"' EXIT
XDG_CONFIG_HOME="$settings_dir" "$host" --bundle "$dest/BrenixDravelune.vst3" --demo "$demo_dir"
echo
echo "Demo rendered through the installed bundle. Files in $demo_dir:"
echo "  demo-music.wav         the generated music bed (main input)"
echo "  demo-voice.wav         the generated voice-like key (sidechain)"
echo "  ducked.wav             the music bed after the plug-in"
echo "  ducked-with-voice.wav  the ducked bed with the voice on top"
