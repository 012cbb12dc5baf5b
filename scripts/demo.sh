#!/usr/bin/env bash
# Builds the default variant and runs the host tool's demo: test pictures
# saved at every option, loaded back, compared; previews in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default >/dev/null
# build/demo is this script's own output, so a rerun replaces it.
exec build/default/bin/imagereader demo --force -o build/demo "$@"
