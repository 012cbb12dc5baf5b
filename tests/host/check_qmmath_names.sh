#!/bin/sh
# host/QmMathNames.tsv is what scripts/qmmath-names.sh derives from the
# headers today: a changed declaration changes a name, and the list must follow.
# usage: check_qmmath_names.sh SOURCE_DIR MINGW_CXX CLANG_CL
set -eu
fresh=$(bash "$1/scripts/qmmath-names.sh" "$2" "$3")
if ! printf '%s\n' "$fresh" | diff "$1/host/QmMathNames.tsv" -; then
  echo "host/QmMathNames.tsv is stale: run scripts/qmmath-names.sh > host/QmMathNames.tsv"
  exit 1
fi
echo "QmMath names: $(printf '%s\n' "$fresh" | wc -l) pairs as committed"
