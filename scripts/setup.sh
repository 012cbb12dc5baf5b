#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (as root, or
# through sudo). Quick when everything is already there.
#   bash scripts/setup.sh demo   what the demo needs: a compiler, CMake, Ninja, libpng
#   bash scripts/setup.sh        everything the tests, benchmarks and peers need
set -euo pipefail

packages=(cmake ninja-build g++ libpng-dev)
if [ "${1:-}" != demo ]; then
  packages+=(
    g++-multilib clang libclang-rt-14-dev clang-format
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libstb-dev libsdl2-dev libsdl2-image-dev
    imagemagick python3-pil netpbm
    pngquant python3-skimage
    pkg-config man-db
  )
  # The codec benches' further peers: large, and only for timing.
  if [ "${BENCH_PEERS:-0}" = 1 ]; then
    packages+=(libfreeimage-dev libavcodec-dev libopenimageio-dev)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
