#!/usr/bin/env bash
# Runs one bench program once at each kernel level, best first, so that each
# form is timed beside the same floor and peers as the others:
#
#   bash bench/levels.sh build/default/bin/bmp_bench DIR/*.bmp
#
# LEVELS picks the levels (default "avx2 ssse3 sse2 portable"); a level the
# CPU lacks runs capped at the best it has, as the bench's first line says.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/levels.sh BENCH [ARGUMENTS...]" >&2; exit 2; }
bench=$1
shift
for level in ${LEVELS:-avx2 ssse3 sse2 portable}; do
  echo "== IMAGEREADER_CPU=$level"
  IMAGEREADER_CPU=$level "$bench" "$@"
done
