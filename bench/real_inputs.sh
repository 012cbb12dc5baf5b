#!/usr/bin/env bash
# Writes BMP, TGA and PCX files of photographic content as Pillow,
# ImageMagick and netpbm encode them, for the codec benches: scikit-image's
# photos resized to 4096² and 64², in every variant the benches time.
#   bash bench/real_inputs.sh DIR [PHOTO...]    (default: astronaut chelsea coffee rocket)
#   build/default/bin/bmp_bench DIR/*.bmp   (tga_bench DIR/*.tga, pcx_bench DIR/*.pcx)
# Names are PHOTO SIZE-WRITER-VARIANT.EXT; a writer that cannot write a
# variant is left out of it. Needs Debian's python3-skimage, python3-pil,
# imagemagick and netpbm; Debian's own /usr/bin/python3 reads the photos.
set -euo pipefail
dir="${1:?usage: real_inputs.sh DIR [PHOTO...]}"
shift
photos=("$@")
[ ${#photos[@]} -gt 0 ] || photos=(astronaut chelsea coffee rocket)
mkdir -p "$dir"
cd "$dir"

for photo in "${photos[@]}"; do
  for s in 4096 64; do
    b="$photo$s"
    # The photo, resized, in the forms the writers start from: RGB and RGBA
    # PNG, PPM, and each writer's own 256- and 16-colour reductions.
    /usr/bin/python3 - "$photo" "$s" "$b" <<'EOF'
import glob, os, sys
import skimage.data
from PIL import Image
photo, side, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
folder = os.path.dirname(skimage.data.__file__)
path = [p for p in glob.glob(os.path.join(folder, photo + ".*")) if p.endswith((".png", ".jpg"))][0]
im = Image.open(path).convert("RGB").resize((side, side), Image.LANCZOS)
im.save(base + ".png")
im.convert("RGBA").save(base + "a.png")
rgba = im.convert("RGBA")
p256 = im.quantize(256)
im.save(base + "-pillow-rgb24.bmp")
rgba.save(base + "-pillow-rgb32.bmp")
p256.save(base + "-pillow-pal8.bmp")
im.save(base + "-pillow-rgb24.tga")
rgba.save(base + "-pillow-rgb32_top_left.tga", orientation=1)
p256.save(base + "-pillow-mapped8.tga")
rgba.save(base + "-pillow-rle32_top_left.tga", rle=True, orientation=1)
p256.save(base + "-pillow-rle_mapped8.tga", rle=True)
p256.save(base + "-pillow-rle8.pcx")
im.save(base + "-pillow-planes24.pcx")
EOF
    q8=(+dither -colors 256 -type Palette)
    convert "$b.png" "${q8[@]}" -compress None "bmp3:$b-magick-pal8.bmp"
    convert "$b.png" -type TrueColor "bmp3:$b-magick-rgb24.bmp"
    convert "$b""a.png" -define bmp3:alpha=true "bmp3:$b-magick-rgb32.bmp"
    convert "$b.png" "${q8[@]}" -compress RLE "bmp3:$b-magick-rle8.bmp"
    convert "$b.png" -type TrueColor "tga:$b-magick-rgb24.tga"
    convert "$b""a.png" -orient TopLeft "tga:$b-magick-rgb32_top_left.tga"
    convert "$b.png" "${q8[@]}" "tga:$b-magick-mapped8.tga"
    convert "$b""a.png" -compress RLE "tga:$b-magick-rle32.tga"
    convert "$b.png" "${q8[@]}" -compress RLE "tga:$b-magick-rle_mapped8.tga"
    convert "$b.png" +dither -colors 256 "pcx:$b-magick-rle8.pcx"
    convert "$b.png" -type TrueColor "pcx:$b-magick-planes24.pcx"

    pngtopam "$b.png" 2>/dev/null > "$b.ppm"
    pngtopam -alphapam "$b""a.png" 2>/dev/null > "$b.pam"
    pnmquant 256 "$b.ppm" 2>/dev/null > "$b-256.ppm"
    pnmquant 16 "$b.ppm" 2>/dev/null > "$b-16.ppm"
    ppmtobmp "$b-256.ppm" 2>/dev/null > "$b-netpbm-pal8.bmp"
    ppmtobmp "$b.ppm" 2>/dev/null > "$b-netpbm-rgb24.bmp"
    ppmtotga -rgb -norle "$b.ppm" 2>/dev/null > "$b-netpbm-rgb24.tga"
    pamtotga -rgb -norle "$b.pam" 2>/dev/null > "$b-netpbm-rgb32.tga"
    ppmtotga -cmap -norle "$b-256.ppm" 2>/dev/null > "$b-netpbm-mapped8.tga"
    pamtotga -rgb "$b.pam" 2>/dev/null > "$b-netpbm-rle32.tga"
    ppmtotga -cmap "$b-256.ppm" 2>/dev/null > "$b-netpbm-rle_mapped8.tga"
    ppmtopcx -8bit "$b-256.ppm" 2>/dev/null > "$b-netpbm-rle8.pcx"
    ppmtopcx -24bit "$b.ppm" 2>/dev/null > "$b-netpbm-planes24.pcx"
    # Sixteen colours or fewer: ppmtopcx writes four 1-bit planes.
    ppmtopcx "$b-16.ppm" 2>/dev/null > "$b-netpbm-planes16.pcx"
    rm -f "$b.png" "$b""a.png" "$b.ppm" "$b.pam" "$b-256.ppm" "$b-16.ppm"
  done
done
