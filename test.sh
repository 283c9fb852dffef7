#!/usr/bin/env bash
# Builds if needed, then runs every test through ctest. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
build_dir="${BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ] || ! ninja -C "$build_dir" -n 2>/dev/null | grep -q "no work to do"; then
  BUILD_DIR="$build_dir" ./build.sh ${CMAKE_ARGS:-}
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
