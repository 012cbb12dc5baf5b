#!/bin/sh
# Windows build: the plug-in DLL exports exactly the three PJ entry points by
# their plain names and imports QmMath.dll; no module needs a DLL of the
# compiler's runtime (libstdc++, libgcc, winpthread), which are linked in.
# What the plug-in takes from QmMath.dll it takes by the names clang-cl gives
# our declarations for this target (scripts/qmmath-names.sh ARCH, derived
# afresh), and our QmMath.dll exports both those names and GCC's.
# usage: check_pe_exports.sh OBJDUMP SOURCE_DIR ARCH MINGW_CXX CLANG_CL PLUGIN_DLL QMMATH_DLL MODULE...
set -euf
objdump="$1"
root="$2"
arch="$3"
gxx="$4"
clangcl="$5"
plugin="$6"
qmmath="$7"
shift 7

# Names from the [Ordinal/Name Pointer] table, one per line.
exports() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && NF == 0 { exit }
    on { print $NF }' | sort
}
exported=$(exports "$plugin")
expected=$(printf '%s\n' PJGetPluginInfo PJGetPluginInfoCount PJGetReader)
if [ "$exported" != "$expected" ]; then
  echo "unexpected exports in $plugin:"
  echo "$exported"
  exit 1
fi
echo "exports: $(echo $exported)"

imports() { "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'; }
if ! imports "$plugin" | grep -qx 'QmMath.dll'; then
  echo "$plugin does not import QmMath.dll"
  exit 1
fi

# The plug-in's import entries from QmMath.dll, by name.
from_qmmath=$("$objdump" -p "$plugin" | awk '
  /DLL Name:/ { on = ($3 == "QmMath.dll"); next }
  on && /^\t[0-9a-f]+\t +[0-9]+ / { print $3 }
  on && NF == 0 { on = 0 }' | sort)
if [ -z "$from_qmmath" ]; then
  echo "no names imported from QmMath.dll"
  exit 1
fi
names=$(bash "$root/scripts/qmmath-names.sh" "$arch" "$gxx" "$clangcl")
microsoft=$(printf '%s\n' "$names" | cut -f 2)
foreign=""
for name in $from_qmmath; do
  printf '%s\n' "$microsoft" | grep -qxF -- "$name" || foreign="$foreign $name"
done
if [ -n "$foreign" ]; then
  echo "imported from QmMath.dll by names clang-cl does not give our declarations for $arch: $(echo $foreign)"
  exit 1
fi
echo "from QmMath.dll: $(echo "$from_qmmath" | wc -l) names, each clang-cl's for $arch-pc-windows-msvc"

qmmath_exports=$(exports "$qmmath")
missing=""
for name in $(printf '%s\n' "$names" | tr '\t' '\n'); do
  printf '%s\n' "$qmmath_exports" | grep -qxF -- "$name" || missing="$missing $name"
done
if [ -n "$missing" ]; then
  echo "not exported by $(basename "$qmmath"): $(echo $missing)"
  exit 1
fi
echo "$(basename "$qmmath") exports all $(printf '%s\n' "$names" | wc -l) functions under both names"

status=0
for module in "$plugin" "$qmmath" "$@"; do
  runtime=$(imports "$module" | grep -i '^lib' || true)
  if [ -n "$runtime" ]; then
    echo "$module needs runtime DLLs: $(echo $runtime)"
    status=1
  else
    echo "$(basename "$module") imports: $(echo $(imports "$module"))"
  fi
done
exit $status
