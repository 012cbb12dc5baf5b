#!/usr/bin/env bash
# Every test: the suite in the default, sanitizer and 32-bit builds, the
# 32-bit Windows build under Wine (WINDOWS=0 skips it), then each fuzz
# target for FUZZ_SECONDS (60 by default, 0 skips) on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ "${WINDOWS:-1}" = 0 ] || bash scripts/setup-windows.sh

fuzz_seconds="${FUZZ_SECONDS:-60}"
variants="${VARIANTS:-default asan m32}"
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for variant in $variants; do
  echo "== $variant build"
  bash scripts/build.sh "$variant"
  echo "== $variant tests"
  ctest --test-dir "build/$variant" --output-on-failure -j "$(nproc)" | tee "$log" || true
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
  if [ -z "$line" ]; then total=1; bad=1; fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done

if [ "${WINDOWS:-1}" != 0 ]; then
  echo "== windows build, tests under Wine"
  bash scripts/test-windows.sh | tee "$log" || true
  line=$(grep -E '^windows: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(echo "$line" | sed -E 's/windows: ([0-9]+) passed.*/\1/')))
    failed=$((failed + $(echo "$line" | sed -E 's/.* ([0-9]+) failed/\1/')))
  else
    failed=$((failed + 1))
  fi
fi

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  bash scripts/build.sh fuzz
  if bash scripts/fuzz.sh "$fuzz_seconds"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
