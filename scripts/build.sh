#!/usr/bin/env bash
# Configures and builds one variant: default, tool, asan, asan-portable, tsan,
# m32, fuzz, fuzz32, windows or windows64.
# Configure output is shown without CMake's routine compiler checks, so that
# warnings and skipped parts (benchmarks, PNG support) stay visible.
set -euo pipefail
cd "$(dirname "$0")/.."
variant="${1:-default}"
cmake --preset "$variant" 2>&1 |
  sed -E '/^-- (The (C|CXX) compiler identification|Detecting |Check for working|Performing Test|Looking for |Found Threads|Configuring done|Generating done|Build files have)/d'
cmake --build "build/$variant" -j "$(nproc)"
