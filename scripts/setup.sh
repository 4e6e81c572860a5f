#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing. Quiet when
# nothing is missing. Uses sudo when not run as root.
#   scripts/setup.sh [--web] [--browser]
#   --web      also what the browser build needs (emscripten; dpkg-dev and tcl to unpack the
#              libraries' source packages and generate SQLite's single-file source; python3-fonttools
#              to cut the page's fonts down to the characters the game shows)
#   --browser  also what the browser test needs (Debian's chromium, node and npm)
set -euo pipefail
for arg in "$@"; do
  case "$arg" in
  -h | --help)
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
    ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev libepoxy-dev
  libbullet-dev libsqlite3-dev nlohmann-json3-dev libglm-dev libtweeny-dev libfmt-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libvorbis-dev
  fonts-dejavu-core fonts-comfortaa libgl1-mesa-dri libegl-mesa0 libegl1 xvfb xauth
)
for arg in "$@"; do
  case "$arg" in
  --web) packages+=(emscripten binaryen dpkg-dev tcl python3-fonttools) ;;
  --browser)
    packages+=(chromium)
    # Any Node.js with npm will do; Debian's only when none is there.
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
    ;;
  *)
    echo "setup: unknown option $arg" >&2
    exit 2
    ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "setup: these packages are missing and I am not root (no sudo): ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q >/dev/null
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
