#!/bin/sh
# Windows build: the plug-in DLL exports exactly the three PJ entry points by
# their plain names and imports QmMath.dll; no module needs a DLL of the
# compiler's runtime (libstdc++, libgcc, winpthread), which are linked in.
# usage: check_pe_exports.sh OBJDUMP PLUGIN_DLL MODULE...
set -eu
objdump="$1"
plugin="$2"
shift 2

# Names from the [Ordinal/Name Pointer] table, one per line.
exported=$("$objdump" -p "$plugin" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
  on && NF == 0 { exit }
  on { print $NF }' | sort)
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

status=0
for module in "$plugin" "$@"; do
  runtime=$(imports "$module" | grep -i '^lib' || true)
  if [ -n "$runtime" ]; then
    echo "$module needs runtime DLLs: $(echo $runtime)"
    status=1
  else
    echo "$(basename "$module") imports: $(echo $(imports "$module"))"
  fi
done
exit $status
