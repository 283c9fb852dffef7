#!/usr/bin/env bash
# Runs the Windows build under Wine: every test through ctest, the bundle's exports and
# imports, and a render through the Windows host program held against the Linux build's
# render of the same generated input. Uses a throw-away Wine prefix.
# Usage: cmake/windows/test-under-wine.sh [windows_build_dir] [linux_build_dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
win_build="$(realpath "${1:-build-windows}")"
linux_build="$(realpath "${2:-build}")"
module="$win_build/BrenixDravelune.vst3/Contents/x86_64-win/BrenixDravelune.vst3"

export WINEPREFIX="$(mktemp -d /tmp/dravelune-wine.XXXXXX)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d /tmp/dravelune-wine-render.XXXXXX)"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

echo "== Exports and imports of $module"
x86_64-w64-mingw32-objdump -p "$module" >"$work/objdump.txt"
exports="$(awk '/\[Ordinal\/Name Pointer\] Table/{table=1; next} table && /^\t\[/{print $NF} table && /^$/{table=0}' \
  "$work/objdump.txt" | sort | tr '\n' ' ')"
echo "exports: $exports"
if [ "$exports" != "ExitDll GetPluginFactory InitDll " ]; then
  echo "the module must export GetPluginFactory, InitDll and ExitDll only" >&2
  exit 1
fi
imports="$(awk '/DLL Name:/{print tolower($3)}' "$work/objdump.txt" | sort -u | tr '\n' ' ')"
echo "imports: $imports"
system_dlls=" kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll msvcrt.dll ucrtbase.dll "
for dll in $imports; do
  case "$dll" in
    api-ms-win-*) ;;
    *) [[ "$system_dlls" == *" $dll "* ]] || { echo "the module imports $dll, which is not a system DLL" >&2; exit 1; } ;;
  esac
done

echo "== Wine prefix $WINEPREFIX"
# The first start of a prefix can take over a minute; the tests start after it.
wineboot --init >/dev/null 2>&1
wineserver -w

echo "== Tests under Wine"
ctest --test-dir "$win_build" --output-on-failure --timeout 120 -j "$(nproc)"

echo "== Render: Windows host program against the Linux build"
"$linux_build/tools/dravelune-host" --bundle "$linux_build/BrenixDravelune.vst3" --demo "$work/linux" >/dev/null
args=(--main "$work/linux/demo-music.wav" --sidechain "$work/linux/demo-voice.wav" --block 480
      --preset "Vocal Duck on BGM" --param "Mix=80" --compensate-latency)
"$linux_build/tools/dravelune-host" --bundle "$linux_build/BrenixDravelune.vst3" "${args[@]}" --out "$work/linux.wav" >/dev/null
wine "$win_build/tools/dravelune-host.exe" --bundle "$win_build/BrenixDravelune.vst3" "${args[@]}" --out "$work/windows.wav" >/dev/null
"$linux_build/tools/dravelune-compare-wav" "$work/linux.wav" "$work/windows.wav" 1e-7
