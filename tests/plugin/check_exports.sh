#!/bin/sh
# The plug-in's dynamic symbol table must define exactly the three PJ entry points.
set -eu
lib="$1"
defined=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' PJGetPluginInfo PJGetPluginInfoCount PJGetReader)
if [ "$defined" != "$expected" ]; then
  echo "unexpected exports in $lib:"
  echo "$defined"
  exit 1
fi
echo "exports: $(echo $defined)"
