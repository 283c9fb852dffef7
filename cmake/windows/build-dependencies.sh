#!/usr/bin/env bash
# Cross-builds the Windows x64 dependencies into a prefix (default build-windows-deps/):
# googletest from Debian's googletest package (/usr/src/googletest), libsndfile and libebur128
# from their Debian source packages, and nlohmann-json's headers. apt fetches the sources
# through a deb-src list of its own (signature-checked as usual) without touching the
# machine's apt set-up. Everything is rebuilt from Debian's archive; nothing is cached.
# Usage: cmake/windows/build-dependencies.sh [prefix]
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
prefix="$(realpath -m "${1:-build-windows-deps}")"
toolchain="$root/cmake/windows/mingw-w64-x86_64.cmake"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
jobs="${JOBS:-4}"

# A finished prefix is reused while this script and the toolchain file stay the same.
stamp="$(cat "$root/cmake/windows/build-dependencies.sh" "$toolchain" | sha256sum | cut -d' ' -f1)"
if [ "$(cat "$prefix/.complete" 2>/dev/null)" = "$stamp" ]; then
  echo "Windows dependencies already in $prefix"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix"

cross_cmake() { # source dir, build dir, extra options...
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDRAVELUNE_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Wno-dev -Wno-deprecated "$@" >/dev/null
  cmake --build "$bld" -j "$jobs" >/dev/null
  cmake --install "$bld" >/dev/null
}

# googletest and googlemock, from the sources Debian ships for exactly this.
echo "googletest (from /usr/src/googletest)"
cross_cmake /usr/src/googletest "$work/googletest" -Dgtest_disable_pthreads=OFF

# nlohmann-json is header-only. Its installed CMake package adds the build machine's
# /usr/include, so the cross build gets the headers and a package file of its own.
echo "nlohmann-json (headers)"
mkdir -p "$prefix/include" "$prefix/lib/cmake/nlohmann_json"
cp -R /usr/include/nlohmann "$prefix/include/"
json_version="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')"
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<CONFIG
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "\${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
CONFIG
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION "$json_version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CONFIG

# Source packages from the release this machine runs, through a private apt state.
. /etc/os-release
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main" \
  >"$work/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Debug::NoLocking=1
             -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update
# libebur128's Debian patch tarball can be missing from the archive; its original tarball is
# all the build needs, so a failed download of the rest is tolerated and checked below.
(cd "$work/src" && apt-get "${apt_options[@]}" source --download-only libsndfile libebur128 >/dev/null 2>&1 || true)

unpack() { # package name -> prints the unpacked source folder
  local package="$1" dsc
  dsc="$(ls "$work/src/${package}"_*.dsc 2>/dev/null | head -n1)"
  if [ -n "$dsc" ] && (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" "$package" >/dev/null 2>&1); then
    echo "$work/src/$package"
    return
  fi
  local orig
  orig="$(ls "$work/src/${package}"_*.orig.tar.* 2>/dev/null | head -n1)"
  [ -n "$orig" ] || { echo "no source for $package" >&2; return 1; }
  mkdir -p "$work/src/$package"
  tar -xf "$orig" -C "$work/src/$package" --strip-components=1
  echo "$work/src/$package"
}

# libsndfile: only WAV is needed, so no external codecs and no programs.
echo "libsndfile (Debian source package)"
sndfile_src="$(unpack libsndfile)"
cross_cmake "$sndfile_src" "$work/sndfile-build" -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
  -DENABLE_PACKAGE_CONFIG=ON

echo "libebur128 (Debian source package)"
ebur128_src="$(unpack libebur128)"
cross_cmake "$ebur128_src" "$work/ebur128-build" -DENABLE_INTERNAL_QUEUE_H=ON

echo "$stamp" >"$prefix/.complete"
echo "Windows dependencies in $prefix"
