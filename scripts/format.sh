#!/usr/bin/env bash
# Formats every C and C++ file of the tree with .clang-format; with --check,
# changes nothing and fails, naming each file that is off.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '^testdata/')
if [ "${1:-}" = "--check" ]; then
  off=0
  for file in "${files[@]}"; do
    if ! "$format" --style=file "$file" | cmp -s - "$file"; then
      echo "format.sh: $file is not formatted (bash scripts/format.sh)"
      off=1
    fi
  done
  exit $off
fi
"$format" --style=file -i "${files[@]}"
