#!/usr/bin/env bash
# Builds the Windows x64 VST3 bundle, the host program and the tests with mingw-w64:
# installs the Debian packages the cross build needs, cross-builds the dependencies
# (build-windows-deps/), then configures and builds into build-windows/. Run through
# `./build.sh --windows`; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/../.."

# wine provides the wine, wineboot and wineserver commands (wine64 only recommends it).
packages=(cmake ninja-build pkg-config g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev xz-utils
          googletest nlohmann-json3-dev juce-modules-source-data)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi

deps_dir="$(realpath -m "${WINDOWS_DEPS_DIR:-build-windows-deps}")"
build_dir="${WINDOWS_BUILD_DIR:-build-windows}"
cmake/windows/build-dependencies.sh "$deps_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake \
  -DDRAVELUNE_WINDOWS_DEPS="$deps_dir" -DDRAVELUNE_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
echo "Windows bundle: $build_dir/BrenixDravelune.vst3 (copy it into %COMMONPROGRAMFILES%\\VST3)"
