#!/usr/bin/env bash
# Writes PCX files as ImageMagick and netpbm encode them, from a photo and
# from a flat-colour drawing, at 4096² and 64², for pcx_bench:
#   bash bench/pcx_real_inputs.sh DIR && build/default/bin/pcx_bench DIR/*.pcx
set -euo pipefail
dir="${1:?usage: pcx_real_inputs.sh DIR}"
mkdir -p "$dir"
cd "$dir"
photo=$(/usr/bin/python3 -c 'import skimage.data, os; print(os.path.join(os.path.dirname(skimage.data.__file__), "astronaut.png"))')
for s in 4096 64; do
  convert "$photo" -resize "${s}x${s}!" "photo$s.png"
  convert -size "${s}x${s}" xc:white +antialias \
    -fill '#3060c0' -draw "rectangle $((s / 8)),$((s / 8)) $((s / 2)),$((s * 3 / 4))" \
    -fill '#e04020' -draw "circle $((s * 2 / 3)),$((s / 2)) $((s * 2 / 3)),$((s / 5))" \
    -fill '#20a040' -draw "polygon $((s / 10)),$((s * 9 / 10)) $((s / 2)),$((s / 2)) $((s * 9 / 10)),$((s * 9 / 10))" \
    "flat$s.png"
  for p in photo flat; do
    # ppmtopcx -24bit writes the same pixel stream as this.
    convert "$p$s.png" -type TrueColor "pcx:$p$s-im24.pcx"
    convert "$p$s.png" +dither -colors 256 "pcx:$p$s-im8.pcx"
    pngtopnm "$p$s.png" > "$p$s.ppm"
    pnmquant 256 "$p$s.ppm" 2>/dev/null | ppmtopcx -8bit > "$p$s-netpbm8.pcx" 2>/dev/null
    # Sixteen colours or fewer: ppmtopcx writes four 1-bit planes.
    pnmquant 16 "$p$s.ppm" 2>/dev/null | ppmtopcx > "$p$s-netpbm16.pcx" 2>/dev/null
    rm -f "$p$s.ppm" "$p$s.png"
  done
done
