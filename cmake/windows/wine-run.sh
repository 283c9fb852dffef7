#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's runner for the tests and their discovery (the
# toolchain's emulator) and the Wine stage's render.
# Usage: cmake/windows/wine-run.sh <wine> <program.exe> [arguments...]
#
# A program that Wine fails to start ends at once with an error status before writing a
# single byte (and WINEDEBUG=-all hides Wine's own reason). That is reported as a start
# failure, on standard error and, when DRAVELUNE_WINE_START_LOG names a file, in that file,
# and the program is started again, at most twice. A program that wrote anything is never
# run again, whatever its status.
set -u
wine="$1"
shift
what="$(basename "$1")${2:+ ${*:2}}"
out="$(mktemp "${TMPDIR:-/tmp}/dravelune-wine-run.XXXXXX")"
err="$(mktemp "${TMPDIR:-/tmp}/dravelune-wine-run.XXXXXX")"
trap 'rm -f "$out" "$err"' EXIT

report() {
  echo "wine-run: $*" >&2
  if [ -n "${DRAVELUNE_WINE_START_LOG:-}" ]; then
    echo "$*" >>"$DRAVELUNE_WINE_START_LOG"
  fi
}

attempts=3
for ((attempt = 1; ; attempt++)); do
  # Both streams are kept apart (test discovery reads the program's standard output only)
  # and passed on once the program has ended.
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    cat "$out"
    cat "$err" >&2
    exit "$status"
  fi
  if ((attempt == attempts)); then
    report "start failure: $what ended with status $status without any output $attempts times; giving up"
    exit "$status"
  fi
  report "start failure: $what ended with status $status without any output; started again (attempt $((attempt + 1)) of $attempts)"
done
