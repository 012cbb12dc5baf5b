#!/bin/sh
# The committed name list is what scripts/qmmath-names.sh derives from the
# headers today: a changed declaration changes a name, and the list must follow.
# usage: check_qmmath_names.sh SOURCE_DIR ARCH LIST MINGW_CXX CLANG_CL
set -eu
fresh=$(bash "$1/scripts/qmmath-names.sh" "$2" "$4" "$5")
if ! printf '%s\n' "$fresh" | diff "$3" -; then
  echo "$(basename "$3") is stale: run scripts/qmmath-names.sh $2 > src/qmmath/$(basename "$3")"
  exit 1
fi
echo "QmMath names for $2: $(printf '%s\n' "$fresh" | wc -l) pairs as committed"
