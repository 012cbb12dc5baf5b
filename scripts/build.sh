#!/usr/bin/env bash
# Configures and builds one variant: default, asan, m32 or fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
variant="${1:-default}"
cmake --preset "$variant" >/dev/null
cmake --build "build/$variant" -j "$(nproc)"
