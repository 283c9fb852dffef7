#!/usr/bin/env bash
# Runs the Windows build under Wine: every test through ctest, the bundle's exports and
# imports, and a render through the Windows host program held against the Linux build's
# render of the same generated input. Uses a throw-away Wine prefix.
# Usage: cmake/windows/test-under-wine.sh [windows_build_dir] [linux_build_dir]
#
# Every Windows program runs through cmake/windows/wine-run.sh, which starts a program again
# when Wine failed to start it (it ended at once, writing nothing); the stage lists each such
# start failure at its end.
set -euo pipefail
cd "$(dirname "$0")/../.."
win_build="$(realpath "${1:-build-windows}")"
linux_build="$(realpath "${2:-build}")"
module="$win_build/BrenixDravelune.vst3/Contents/x86_64-win/BrenixDravelune.vst3"
wine_run="$PWD/cmake/windows/wine-run.sh"

# Without its preloader Wine cannot keep the addresses Windows needs free of the heap, which
# the kernel puts anywhere in a gigabyte above the loader: now and then a process then ends at
# once, silently under WINEDEBUG=-all ("failed to map the shared user data"). Debian ships the
# preloader as a package of its own, which ./build.sh --windows installs.
if [ -x /usr/lib/wine/wine64 ] && [ ! -x /usr/lib/wine/wine64-preloader ]; then
  echo "Wine's preloader /usr/lib/wine/wine64-preloader is missing: install wine64-preloader (./build.sh --windows does)" >&2
  exit 1
fi

export WINEPREFIX="$(mktemp -d /tmp/dravelune-wine.XXXXXX)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d /tmp/dravelune-wine-render.XXXXXX)"
export DRAVELUNE_WINE_START_LOG="$work/start-failures.txt"
cleanup() {
  if [ -s "$DRAVELUNE_WINE_START_LOG" ]; then
    echo "== Wine start failures (each program ended at once without any output)"
    cat "$DRAVELUNE_WINE_START_LOG"
  fi
  # Debian's Wine keeps the prefix's server socket in a folder of its own, named in the
  # prefix's "wineserver" file.
  local server_dir
  server_dir="$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)"
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$work"
  if [[ "$server_dir" =~ ^wine-[A-Za-z0-9]{6}$ ]]; then
    rm -rf "${TMPDIR:-/tmp}/$server_dir"
  fi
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
"$wine_run" wine "$win_build/tools/dravelune-host.exe" --bundle "$win_build/BrenixDravelune.vst3" "${args[@]}" --out "$work/windows.wav" >/dev/null
"$linux_build/tools/dravelune-compare-wav" "$work/linux.wav" "$work/windows.wav" 1e-7
