#!/usr/bin/env bash
# The 32-bit Windows build: cross-builds the windows preset, runs the whole
# test suite under Wine (the Microsoft-ABI host among it), shows the
# plug-in's export table and QmMath imports, and runs the host
# tool under Wine from a folder whose name has spaces.
# Needs scripts/setup-windows.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
cmake --preset windows >/dev/null
cmake --build "$build" -j "$(nproc)"

# A Wine prefix of this build's own, made once; one wine server for the run.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG="${WINEDEBUG:-fixme-all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix"
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver --wait
fi
# Detached from our output, so that nothing waits on it. One program alone
# first starts Wine's services: parallel first starts can hang.
wineserver --persistent </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

echo "== windows tests (under Wine)"
log=$(mktemp)
trap 'rm -f "$log"; wineserver --kill </dev/null >/dev/null 2>&1 || true' EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" | tee "$log" || true
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
if [ -n "$line" ]; then
  total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
else
  total=1
  failed=1
fi

echo "== ImageReader.dll exports"
i686-w64-mingw32-objdump -p "$build/bin/ImageReader.dll" |
  awk '/^The Export Tables/ { on = 1 } /^PE File Base/ { on = 0 } on && NF'

echo "== ImageReader.dll imports from QmMath.dll (Microsoft's names)"
i686-w64-mingw32-objdump -p "$build/bin/ImageReader.dll" |
  awk '/DLL Name:/ { on = ($3 == "QmMath.dll") } on && NF == 0 { on = 0 } on'

# The tool and both DLLs as a user would install them.
install_dir="$build/Program Files/ImageReader"
rm -rf "$install_dir"
mkdir -p "$install_dir"
cp "$build/bin/imagereader.exe" "$build/bin/ImageReader.dll" "$build/bin/QmMath.dll" "$install_dir/"
tool() { (cd "$install_dir" && wine ./imagereader.exe "$@"); }

run() {
  echo "== imagereader $* (under Wine)"
  total=$((total + 1))
  if ! tool "$@"; then failed=$((failed + 1)); fi
}
cp testdata/bmp/bmpsuite/good/pal8.bmp "$install_dir/sample picture.bmp"
run formats
run info "sample picture.bmp"
run demo -o "demo output" "sample picture.bmp"

echo "windows: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
