#!/usr/bin/env bash
# Prints, for each QmMath function, the name mingw-w64's GCC gives it and the
# name Microsoft's compiler (clang-cl) gives the same declaration in our
# headers on ARCH (i686 or x86_64), one "gccname<TAB>microsoftname" per line:
# what src/qmmath/QmMathNames.tsv (i686) and src/qmmath/QmMathNames-x86_64.tsv hold.
# usage: scripts/qmmath-names.sh ARCH [MINGW_CXX [CLANG_CL]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:-}"
case "$arch" in
  i686 | x86_64) ;;
  *)
    echo "usage: scripts/qmmath-names.sh i686|x86_64 [MINGW_CXX [CLANG_CL]]" >&2
    exit 2
    ;;
esac
gxx="${2:-$(command -v "$arch-w64-mingw32-g++-posix" || command -v "$arch-w64-mingw32-g++")}"
clangcl="${3:-$(command -v clang-cl-14 || command -v clang-cl)}"
nm="$(command -v llvm-nm-14 || command -v llvm-nm)"
probe="$root/src/qmmath/QmMathProbe.cpp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The one function an object imports; both compilers name a dllimport
# function's address __imp_<symbol>.
imported() {
  local names
  names=$("$nm" -u "$1" | awk '$2 ~ /^__imp_/ { sub(/^__imp_/, "", $2); print $2 }')
  if [ "$(printf '%s\n' "$names" | grep -c .)" -ne 1 ]; then
    echo "qmmath-names: $1 should import exactly one function, not: $names" >&2
    exit 1
  fi
  printf '%s\n' "$names"
}

count=$(awk '/^#define QMMATH_PROBE_COUNT/ { print $3 }' "$probe")
for n in $(seq 1 "$count"); do
  "$gxx" -std=c++17 -c -DPROBE="$n" -I "$root/include/ImageReader" -o "$work/$n.o" "$probe"
  "$clangcl" --target="$arch-pc-windows-msvc" /nologo /c /GR- /GS- -DPROBE="$n" -I "$root/include/ImageReader" "/Fo$work/$n.obj" -- "$probe"
  gcc_name=$(imported "$work/$n.o")
  # i686 C symbols carry one leading underscore that .def files leave out;
  # x86-64 symbols carry none (_ZN... is the name itself).
  [ "$arch" = i686 ] && gcc_name="${gcc_name#_}"
  printf '%s\t%s\n' "$gcc_name" "$(imported "$work/$n.obj")"
done
