#!/usr/bin/env bash
# Installs what the build needs (Debian packages), then configures and builds into build/.
# Set BUILD_DIR and pass extra CMake options as arguments to build elsewhere.
# `./build.sh --windows` cross-builds the Windows x64 bundle instead (cmake/windows/build.sh).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
          libfftw3-dev libsndfile1-dev libebur128-dev juce-modules-source-data locales
          libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev
          libgtk2.0-dev libxtst-dev zlib1g-dev)
windows=false
if [ "${1:-}" = "--windows" ]; then
  windows=true
  shift
  # wine provides the wine, wineboot and wineserver commands (wine64 only recommends it).
  # wine64 only suggests its preloader, without which a Wine process fails to start now and
  # then: the kernel may put the C library's heap where Windows' shared user data belongs.
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine64-preloader wine dpkg-dev xz-utils googletest)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# apt-get, waiting while another package manager holds its locks (dpkg's, the package lists'
# or the archives'), for up to DRAVELUNE_APT_LOCK_WAIT seconds (default 600).
apt_lock_wait="${DRAVELUNE_APT_LOCK_WAIT:-600}"
apt_get() {
  local deadline=$((SECONDS + apt_lock_wait)) told="" errors
  while :; do
    # Without a lock timeout apt-get fails at once when locked, so the wait below is ours,
    # with its message, whichever lock it is.
    if errors=$($sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -qq "$@" 2>&1 >/dev/null); then
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to (acquire|lock)' <<<"$errors"; then
      echo "$errors" >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "$errors" >&2
      echo "build.sh: another process has held the package manager's lock for ${apt_lock_wait} s; run ./build.sh again when it is done (or set DRAVELUNE_APT_LOCK_WAIT)" >&2
      return 1
    fi
    if [ -z "$told" ]; then
      echo "Waiting for another process to release the package manager's lock (up to ${apt_lock_wait} s)..." >&2
      told=1
    fi
    sleep 5
  done
}

# Node.js and npm build the editor page. A machine that already has them (possibly from
# another source than Debian) keeps its own: Debian's npm conflicts with other nodejs builds.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt_get update
  apt_get install -y "${missing[@]}"
fi

# The tests check number handling under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  ${sudo_cmd:-} localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: de_DE.UTF-8 locale unavailable"
fi

# The page's packages, exactly as the lockfile records them (npm ci).
node ui/web/tools/ensure-node-modules.mjs

if $windows; then
  exec cmake/windows/build.sh "$@"
fi

build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"

if [ -x tools/install-and-demo.sh ] && [ "$build_dir" = build ]; then
  tools/install-and-demo.sh "$build_dir"
fi
