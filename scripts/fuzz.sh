#!/usr/bin/env bash
# Runs every built fuzz target at once for N seconds on a scratch copy of its
# seed corpus; new findings are kept in build/fuzz/findings/<name>.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build/fuzz/findings
mkdir -p "$out"
pids=()
names=()
for bin in build/fuzz/bin/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="$out/$name"
  rm -rf "$work"; mkdir -p "$work/corpus"
  cp -r "fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null || true
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" >"$work/log.txt" 2>&1 &
  pids+=($!)
  names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: clean ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/${names[$i]}/log.txt" | awk '{print $2}') runs)"
  else
    echo "fuzz ${names[$i]}: FAILED, see $out/${names[$i]}/log.txt"
    tail -n 30 "$out/${names[$i]}/log.txt"
    status=1
  fi
done
[ ${#pids[@]} -gt 0 ] || { echo "no fuzz targets built"; status=1; }
exit $status
