#!/usr/bin/env bash
# Builds if needed, then runs every test through ctest. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
build_dir="${BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ] || ! ninja -C "$build_dir" -n 2>/dev/null | grep -q "no work to do"; then
  BUILD_DIR="$build_dir" ./build.sh ${CMAKE_ARGS:-}
fi
# The page tests drive Debian's Chromium, and the Linux editor's tests run under an Xvfb of
# their own; the plug-in build itself needs neither.
if [ ! -x /usr/bin/chromium ] || ! command -v Xvfb >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq -o DPkg::Lock::Timeout=600
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 chromium xvfb >/dev/null
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
