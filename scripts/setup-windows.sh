#!/usr/bin/env bash
# Installs the 32- and 64-bit Windows cross toolchains and Wine (wine32 and
# wine64) on a Debian machine (run as root), and clang-cl, lld-link and
# llvm-dlltool for the test hosts built with Microsoft's C++ ABI. Quick when
# everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest
  wine wine32:i386 wine64
  clang-14 lld-14 llvm-14
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup-windows: installing ${missing[*]}"
# wine32 lives in the i386 architecture, which has to be known before apt looks for it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
