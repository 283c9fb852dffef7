#!/usr/bin/env bash
# Builds the Windows x64 VST3 bundle, the host program and the tests with mingw-w64:
# cross-builds the dependencies (build-windows-deps/), then configures and builds into
# build-windows/. Run it through `./build.sh --windows`, which installs the Debian packages
# first; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/../.."

deps_dir="$(realpath -m "${WINDOWS_DEPS_DIR:-build-windows-deps}")"
build_dir="${WINDOWS_BUILD_DIR:-build-windows}"
cmake/windows/build-dependencies.sh "$deps_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake \
  -DDRAVELUNE_WINDOWS_DEPS="$deps_dir" -DDRAVELUNE_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
echo "Windows bundle: $build_dir/BrenixDravelune.vst3 (copy it into %COMMONPROGRAMFILES%\\VST3)"
