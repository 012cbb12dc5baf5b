#!/usr/bin/env bash
# Runs every built fuzz target, of the 64-bit build (build/fuzz) and the 32-bit
# one (build/fuzz32) alike, for N seconds on a scratch copy of its seed corpus;
# new findings are kept in build/<build>/findings/<name>. Each target's time
# is split over the kernel levels (IMAGEREADER_CPU=avx2, ssse3, sse2,
# portable), one after the other on the same corpus, so that every form
# meets every input; a level the CPU lacks runs capped at the best it has.
# At most FUZZ_JOBS (8) targets run at once.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${FUZZ_JOBS:-8}"
levels=(avx2 ssse3 sse2 portable)
share=$((seconds / ${#levels[@]}))
[ "$share" -ge 1 ] || share=1

# fuzz_one BIN WORK: the levels in turn; fails at the first finding.
fuzz_one() {
  local bin=$1 work=$2 level
  for level in "${levels[@]}"; do
    IMAGEREADER_CPU=$level "$bin" -max_total_time="$share" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$level-" "$work/corpus" >"$work/log-$level.txt" 2>&1 || return 1
  done
}

pids=()
names=()
works=()
for build in build/fuzz build/fuzz32; do
  for bin in "$build"/bin/*_fuzz; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    work="$build/findings/$name"
    rm -rf "$work"; mkdir -p "$work/corpus"
    cp -r "fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null || true
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    fuzz_one "$bin" "$work" &
    pids+=($!)
    names+=("$(basename "$build")/$name")
    works+=("$work")
  done
done
status=0
for i in "${!pids[@]}"; do
  work=${works[$i]}
  if wait "${pids[$i]}"; then
    runs=""
    for level in "${levels[@]}"; do
      runs+=" $level $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log-$level.txt" | awk '{print $2}')"
    done
    echo "fuzz ${names[$i]}: clean (runs:$runs)"
  else
    log=$(ls -t "$work"/log-*.txt | head -n 1)
    echo "fuzz ${names[$i]}: FAILED, see $log"
    tail -n 30 "$log"
    status=1
  fi
done
[ ${#pids[@]} -gt 0 ] || { echo "no fuzz targets built"; status=1; }
exit $status
