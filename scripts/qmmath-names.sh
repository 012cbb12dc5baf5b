#!/usr/bin/env bash
# Prints, for each QmMath function, the name mingw-w64's GCC gives it and the
# name Microsoft's compiler (clang-cl) gives the same declaration in our
# headers, one "gccname<TAB>microsoftname" per line: what host/QmMathNames.tsv
# holds. usage: scripts/qmmath-names.sh [MINGW_CXX [CLANG_CL]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gxx="${1:-$(command -v i686-w64-mingw32-g++-posix || command -v i686-w64-mingw32-g++)}"
clangcl="${2:-$(command -v clang-cl-14 || command -v clang-cl)}"
nm="$(command -v llvm-nm-14 || command -v llvm-nm)"
probe="$root/host/QmMathProbe.cpp"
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
  "$gxx" -std=c++17 -c -DPROBE="$n" -I "$root" -o "$work/$n.o" "$probe"
  "$clangcl" --target=i686-pc-windows-msvc /nologo /c /GR- /GS- -DPROBE="$n" -I "$root" "/Fo$work/$n.obj" -- "$probe"
  # i686 C symbols carry one leading underscore that .def files leave out.
  gcc_name=$(imported "$work/$n.o" | sed 's/^_//')
  printf '%s\t%s\n' "$gcc_name" "$(imported "$work/$n.obj")"
done
