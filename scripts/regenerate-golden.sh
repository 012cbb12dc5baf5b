#!/usr/bin/env bash
# Rewrites the golden checksum manifests (testdata/<format>/golden.tsv) from
# the current decoders. Review the diff before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default >/dev/null
for test in build/default/bin/*CorpusTest; do
  [ -x "$test" ] || continue
  IMAGEREADER_REGENERATE_GOLDEN=1 "$test" --gtest_brief=1
done
git status --short testdata
