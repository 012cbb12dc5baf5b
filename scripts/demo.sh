#!/usr/bin/env bash
# Builds the libraries and the host tool and runs the tool's demo: test
# pictures saved at every option, loaded back, compared; previews in
# build/demo. Sets up only what that needs (scripts/test.sh sets up the rest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
bash scripts/build.sh tool >/dev/null
# build/demo is this script's own output, so a rerun replaces it.
exec build/tool/bin/imagereader demo --force -o build/demo "$@"
