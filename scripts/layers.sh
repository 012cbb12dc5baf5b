#!/bin/sh
# Prints which folder of the libraries and the tool includes which, and fails
# when an include points sideways or up the layers listed here (lowest first).
# Folders below a listed one belong to it. The tool reaches below plugin/
# only through the edges listed in tool_edges. Fails too when a header at the
# top of plugin/ (all of them are installed) is not one a host reaches from
# the entry-point headers.
set -eu
cd "$(dirname "$0")/.."
layers="host plugin codec bmp:tga:pcx readers:tools"
# What tools/ may include from the codec layers: each format's header reader.
tool_edges="bmp/BmpHeader.h tga/TgaHeader.h pcx/PcxHeader.h"

rank() {
  r=0
  for layer in $layers; do
    for folder in $(echo "$layer" | tr ':' ' '); do
      case "$1" in "$folder"|"$folder"/*) best=$r ;; esac
    done
    r=$((r + 1))
  done
}
# The deepest listed folder a path lies in, and its layer.
place() {
  best=
  found=
  for layer in $layers; do
    for folder in $(echo "$layer" | tr ':' ' '); do
      case "$1" in "$folder"|"$folder"/*) found=$folder ;; esac
    done
  done
  rank "$found"
  echo "$found $best"
}

edges=$(git ls-files host plugin codec bmp tga pcx readers tools | grep -E '\.(h|cpp|c)$' | while read -r file; do
  sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file" | while read -r included; do
    echo "$(place "$(dirname "$file")") $(place "$(dirname "$included")")"
  done
done | sort -u)

status=0
current=
echo "$edges" | { while read -r from fromRank to toRank; do
  [ "$from" = "$to" ] && continue
  if [ "$from" != "$current" ]; then
    [ -n "$current" ] && echo
    printf '%s ->' "$from"
    current=$from
  fi
  printf ' %s' "$to"
  if [ "$toRank" -ge "$fromRank" ]; then
    printf ' (UP)'
    status=1
  fi
done
echo
exit $status; } || status=1

for file in $(git ls-files tools | grep -E '\.(h|cpp)$'); do
  for included in $(sed -n 's/^#include "\(\(codec\|bmp\|tga\|pcx\|readers\)\/[^"]*\)".*/\1/p' "$file"); do
    case " $tool_edges " in
      *" $included "*) ;;
      *) echo "$file: includes $included; tools/ reaches below plugin/ only through $tool_edges"; status=1 ;;
    esac
  done
done

reached="plugin/ImageReader.h plugin/ImageReaderC.h"
while :; do
  more=$(for header in $reached; do sed -n 's/^#include "\(plugin\/[^/"]*\)".*/\1/p' "$header"; done)
  next=$(printf '%s\n' $reached $more | sort -u | tr '\n' ' ')
  [ "$next" = "$(printf '%s\n' $reached | sort -u | tr '\n' ' ')" ] && break
  reached=$next
done
for header in plugin/*.h; do
  case " $reached " in
    *" $header "*) ;;
    *) echo "$header: no host reaches it from plugin/ImageReader.h or plugin/ImageReaderC.h"; status=1 ;;
  esac
done
exit $status
