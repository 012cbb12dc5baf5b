#!/usr/bin/env bash
# Builds the default variant and runs the host tool's demo: test pictures
# saved at every option, loaded back, compared; previews in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default >/dev/null
exec build/default/bin/imagereader demo -o build/demo "$@"
