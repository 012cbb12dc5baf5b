#!/bin/sh
# Prints which folder of the libraries and the tool includes which, and fails
# when an include points sideways or up the layers listed here (lowest first;
# folders joined by ':' share a layer and may not include each other).
# Folders below a listed one belong to it. The tool reaches the codecs only
# through the edges listed in tool_edges. Fails too when an installed plug-in
# header is not one a host reaches from the entry-point headers.
set -eu
cd "$(dirname "$0")/.."
# Where a quoted include is looked up, in the compiler's order.
roots="include/ImageReader src"
layers="src/simd include/ImageReader/host src/pixels src/qmmath include/ImageReader/plugin src/codecs/common src/codecs/bmp:src/codecs/tga:src/codecs/pcx src/plugin src/tool/stored src/tool/host src/tool src/tool/files src/tool/batch:src/tool/demo src/tool/commands"
tool="src/tool"
# What the tool may include from the codecs: each format's header reader,
# and its codec header for the rows a file's data reaches.
tool_edges="src/codecs/bmp/BmpHeader.h src/codecs/tga/TgaHeader.h src/codecs/pcx/PcxHeader.h"
tool_edges="$tool_edges src/codecs/bmp/BmpCodec.h src/codecs/tga/TgaCodec.h src/codecs/pcx/PcxCodec.h"
codecs="src/codecs"

folders=$(echo "$layers" | tr ' :' '\n\n')

# The file a quoted include names, as a path from the top of the tree.
resolve() {
  for root in $roots; do
    if [ -f "$root/$1" ]; then
      echo "$root/$1" | sed 's|^\./||'
      return
    fi
  done
}
# The deepest listed folder a path lies in.
folder_of() {
  found=
  for folder in $folders; do
    case "$1" in "$folder"/*) [ ${#folder} -gt ${#found} ] && found=$folder ;; esac
  done
  echo "$found"
}
rank_of() {
  r=0
  for layer in $layers; do
    case ":$layer:" in *":$1:"*) echo $r; return ;; esac
    r=$((r + 1))
  done
}

status=0
sources=$(git ls-files $folders | grep -E '\.(h|cpp|c)$')
edges=$(for file in $sources; do
  from=$(folder_of "$file")
  sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while read -r included; do
    target=$(resolve "$included")
    [ -n "$target" ] || continue
    echo "$from $(folder_of "$target") $target $file"
  done
done)

echo "$edges" | awk '{ print $1, $2 }' | sort -u | { current=; bad=0
  while read -r from to; do
    [ -z "$from" ] || [ -z "$to" ] || [ "$from" = "$to" ] && continue
    if [ "$from" != "$current" ]; then
      [ -n "$current" ] && echo
      printf '%s ->' "$from"
      current=$from
    fi
    printf ' %s' "$to"
    if [ "$(rank_of "$to")" -ge "$(rank_of "$from")" ]; then
      printf ' (UP)'
      bad=1
    fi
  done
  echo
  exit $bad; } || status=1

echo "$edges" | while read -r from to target file; do
  case "$from" in "$tool"|"$tool"/*) ;; *) continue ;; esac
  for codec in $codecs; do
    case "$target" in
      "$codec"/*)
        case " $tool_edges " in
          *" ${target#*/}"*|*" $target "*) ;;
          *) echo "$file: includes $target; the tool reaches the codecs only through $tool_edges" ;;
        esac ;;
    esac
  done
done | { if read -r line; then echo "$line"; cat; exit 1; fi; } || status=1

public=include/ImageReader
reached="$public/plugin/ImageReader.h $public/plugin/ImageReaderC.h"
while :; do
  more=$(for header in $reached; do sed -n 's/^#include "\(plugin\/[^/"]*\)".*/\1/p' "$header"; done |
    while read -r included; do resolve "$included"; done)
  next=$(printf '%s\n' $reached $more | sort -u | tr '\n' ' ')
  [ "$next" = "$(printf '%s\n' $reached | sort -u | tr '\n' ' ')" ] && break
  reached=$next
done
for header in "$public"/plugin/*.h; do
  case " $reached " in
    *" $header "*) ;;
    *) echo "$header: no host reaches it from plugin/ImageReader.h or plugin/ImageReaderC.h"; status=1 ;;
  esac
done
exit $status
