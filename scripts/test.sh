#!/usr/bin/env bash
# Every test: the suite in the default, address-sanitizer (SSE2 and portable
# kernels), thread-sanitizer and 32-bit builds, the 32- and 64-bit Windows
# builds under Wine (WINDOWS=0 skips both), then each fuzz target of the 64-
# and 32-bit fuzz builds for FUZZ_SECONDS (60 by default, 0 skips) on its seed
# corpus, the time split over the kernel levels.
# Ends with "N passed, N failed" on every path; a step that fails before it
# can report counts as one failure.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

fail_step() {
  echo "test.sh: $1" >&2
  failed=$((failed + 1))
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

bash scripts/setup.sh || { fail_step "setup failed"; finish; }
windows="${WINDOWS:-1}"
if [ "$windows" != 0 ] && ! bash scripts/setup-windows.sh; then
  fail_step "Windows setup failed"
  windows=0
fi

echo "== format"
if bash scripts/format.sh --check; then
  passed=$((passed + 1))
else
  fail_step "files off the tree's layout (bash scripts/format.sh formats them)"
fi

fuzz_seconds="${FUZZ_SECONDS:-60}"
variants="${VARIANTS:-default asan asan-portable tsan m32}"
for variant in $variants; do
  echo "== $variant build"
  if ! bash scripts/build.sh "$variant"; then
    fail_step "$variant build failed"
    continue
  fi
  echo "== $variant tests"
  ctest --test-dir "build/$variant" --output-on-failure -j "$(nproc)" | tee "$log"
  # "100% tests passed, 0 tests failed out of 85": passed = total - failed.
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    fail_step "$variant tests printed no summary"
  else
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
done

if [ "$windows" != 0 ]; then
  for preset in windows windows64; do
    echo "== $preset build, tests under Wine"
    bash scripts/test-windows.sh "$preset" | tee "$log"
    line=$(grep -E "^$preset: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1 || true)
    if [ -z "$line" ]; then
      fail_step "the $preset run printed no summary"
    else
      passed=$((passed + $(echo "$line" | sed -E 's/.*: ([0-9]+) passed.*/\1/')))
      failed=$((failed + $(echo "$line" | sed -E 's/.* ([0-9]+) failed/\1/')))
    fi
  done
fi

if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  if ! bash scripts/build.sh fuzz || ! bash scripts/build.sh fuzz32; then
    fail_step "fuzz build failed"
  elif bash scripts/fuzz.sh "$fuzz_seconds"; then
    passed=$((passed + 1))
  else
    fail_step "a fuzzer found a fault"
  fi
fi

finish
