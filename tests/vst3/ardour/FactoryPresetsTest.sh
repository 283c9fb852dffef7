#!/usr/bin/env bash
# Runs FactoryPresetsTest.lua in Ardour's headless Lua session with the built bundle, in a
# throw-away home. Exit 77 (skipped) where Ardour 7 is not installed.
set -u
bundle=$1
script=$(dirname "$0")/FactoryPresetsTest.lua
lua_session=$(command -v ardour7-lua) || { echo "Ardour 7 (ardour7-lua) is not installed: skipped"; exit 77; }
scanner=/usr/lib/ardour7/ardour-vst3-scanner

work=$(mktemp -d /tmp/dravelune-ardour.XXXXXXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export DRAVELUNE_SESSION_FOLDER=$work
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/"

# Ardour lists a VST3 bundle once a session run has logged it and its scanner has indexed it.
cat > "$work/warm.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start()
create_session("$work/warm", "warm", 48000)
close_session()
LUA
timeout -k 10 120 "$lua_session" "$work/warm.lua" >/dev/null 2>&1
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -q "$HOME/.vst3/$(basename "$bundle")" || exit 1

output=$(timeout -k 10 120 "$lua_session" "$script" 2>&1)
status=$?
echo "$output" | grep -v -E '^(MIDI|MTC) '
if [ $status -eq 124 ]; then
  echo "Ardour did not finish within 120 s: it hangs"
  exit 1
fi
echo "$output" | grep -q "^every factory preset loaded$" || exit 1
