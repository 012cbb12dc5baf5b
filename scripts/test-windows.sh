#!/usr/bin/env bash
# One Windows build: cross-builds the windows (32-bit) or windows64 preset,
# runs the whole test suite under Wine (the Microsoft-ABI hosts among it),
# shows the plug-in's export table and QmMath imports, and runs the host
# tool under Wine from a folder whose name has spaces.
# usage: scripts/test-windows.sh [windows|windows64]
# Needs scripts/setup-windows.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-windows}"
case "$preset" in
  windows) arch=win32 wine=(wine) objdump=i686-w64-mingw32-objdump ;;
  # Without address randomisation, as cmake/mingw-x86_64.cmake says why.
  windows64) arch=win64 wine=(setarch x86_64 -R /usr/lib/wine/wine64) objdump=x86_64-w64-mingw32-objdump ;;
  *)
    echo "usage: scripts/test-windows.sh [windows|windows64]" >&2
    exit 2
    ;;
esac
build="build/$preset"
cmake --preset "$preset" >/dev/null
cmake --build "$build" -j "$(nproc)"

# A Wine prefix of this build's own and of its architecture, made once; one
# wine server for the run. Without winedbg a crash always fails its test:
# with it, a crashed program sometimes exits with status 0.
export WINEPREFIX="$PWD/$build/wine"
export WINEARCH="$arch"
export WINEDEBUG="${WINEDEBUG:-fixme-all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if ! grep -qx "#arch=$arch" "$WINEPREFIX/system.reg" 2>/dev/null; then
  echo "== creating the $arch Wine prefix"
  rm -rf "$WINEPREFIX"
  "${wine[@]}" wineboot --init </dev/null >/dev/null 2>&1
  wineserver --wait
fi
# Detached from our output, so that nothing waits on it (one left running
# from an earlier run serves as well). One program alone first starts Wine's
# services: parallel first starts can hang.
wineserver --persistent </dev/null >/dev/null 2>&1 || true
"${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1

echo "== $preset tests (under Wine, $arch)"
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
"$objdump" -p "$build/bin/ImageReader.dll" |
  awk '/^The Export Tables/ { on = 1 } /^PE File Base/ { on = 0 } on && NF'

echo "== ImageReader.dll imports from QmMath.dll (Microsoft's names)"
"$objdump" -p "$build/bin/ImageReader.dll" |
  awk '/DLL Name:/ { on = ($3 == "QmMath.dll") } on && NF == 0 { on = 0 } on'

# The tool and both DLLs as a user would install them.
install_dir="$build/Program Files/ImageReader"
rm -rf "$install_dir"
mkdir -p "$install_dir"
cp "$build/bin/imagereader.exe" "$build/bin/ImageReader.dll" "$build/bin/QmMath.dll" "$install_dir/"
tool() { (cd "$install_dir" && "${wine[@]}" ./imagereader.exe "$@"); }

run() {
  echo "== imagereader $* (under Wine, $arch)"
  total=$((total + 1))
  if ! tool "$@"; then failed=$((failed + 1)); fi
}
cp testdata/bmp/bmpsuite/good/pal8.bmp "$install_dir/sample picture.bmp"
run formats
run info "sample picture.bmp"
run demo -o "demo output" "sample picture.bmp"

echo "$preset: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
