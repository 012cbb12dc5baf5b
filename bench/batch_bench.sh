#!/usr/bin/env bash
# The batch beside ffmpeg, in one run: 240 photos of 1000 × 700 (BMP 24, BMP
# RLE8, TGA RLE 32, PCX 24; 60 of each, in 8 folders of 30) converted to TGA
# by `imagereader convert --to tga -j 8`, and by 8 ffmpeg processes side by
# side, one per folder as an image sequence. Prints the median wall time of
# RUNS runs of each, their ratio, and the median minor page faults of a run;
# with the outputs in DIR, then on tmpfs (/dev/shm) when there is room.
# Each run starts after a sync, so that none pays for the last one's
# writing. IMAGEREADER=PATH times another build of the tool; BEFORE=PATH
# times a second one in the same rounds (an earlier commit's, say), so that
# both meet the same load.
#   bash bench/batch_bench.sh [DIR]     (default build/batch-bench; RUNS=7)
# The inputs are made once into DIR/in from scikit-image's astronaut with
# Pillow and ImageMagick; ffmpeg is installed from apt when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${IMAGEREADER:-$PWD/build/default/bin/imagereader}"  # IMAGEREADER=PATH times another build
dir="${1:-build/batch-bench}"
runs="${RUNS:-7}"
[ -x "$tool" ] || { echo "batch_bench: build the default variant first (bash scripts/build.sh default)" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

make_inputs() {
  local in="$dir/in"
  rm -rf "$in"
  mkdir -p "$in"
  # Each file the photo shifted sideways (wrapping round), so that no two are alike.
  /usr/bin/python3 - "$in" <<'EOF'
import os, sys
import numpy as np
import skimage.data
from PIL import Image
root = sys.argv[1]
photo = Image.fromarray(skimage.data.astronaut()).resize((1000, 700), Image.LANCZOS)
pixels = np.asarray(photo)
for folder in ["bmp24-a", "bmp24-b", "bmprle8-a", "bmprle8-b", "tgarle32-a", "tgarle32-b", "pcx24-a", "pcx24-b"]:
    os.makedirs(os.path.join(root, folder))
    for i in range(30):
        shift = (i * 37 + len(folder) * 11 + ord(folder[-1]) * 5) % 1000
        image = Image.fromarray(np.roll(pixels, shift, axis=1))
        name = os.path.join(root, folder, "%02d" % i)
        if folder.startswith("bmp24"):
            image.save(name + ".bmp")
        elif folder.startswith("bmprle8"):
            image.save(name + ".ppm")  # ImageMagick writes the RLE8 file
        elif folder.startswith("tgarle32"):
            image.convert("RGBA").save(name + ".tga", compression="tga_rle")
        else:
            image.save(name + ".pcx")
EOF
  for f in "$in"/bmprle8-*/*.ppm; do printf '%s\n' "$f"; done |
    xargs -P 8 -I{} sh -c 'convert "$1" +dither -colors 256 -compress RLE "BMP3:${1%.ppm}.bmp" && rm "$1"' _ {}
  touch "$in/.complete"
}

[ -e "$dir/in/.complete" ] || { echo "batch_bench: making the inputs in $dir/in"; make_inputs; }

if ! command -v ffmpeg >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ffmpeg; } \
    >/dev/null 2>&1 || true
fi
have_ffmpeg=1
command -v ffmpeg >/dev/null || { have_ffmpeg=0; echo "batch_bench: ffmpeg is not installed and apt could not install it: ours alone"; }

# "seconds faults" of one command: the wall time, and the minor page faults
# of it and its children as GNU time reads them.
measure() {
  local report="$dir/time.txt" start end
  sync
  start=$(date +%s%N)
  /usr/bin/time -f '%R' -o "$report" "$@" >/dev/null 2>"$dir/stderr.txt" ||
    { echo "batch_bench: failed: $*" >&2; cat "$dir/stderr.txt" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6 $(cat "$report")" | awk '{ printf "%.4f %s\n", $1, $2 }'
}

ours() {
  local build="${1:-$tool}"
  rm -rf "$out/out-ours"
  measure "$build" convert --to tga -j 8 --quiet -o "$out/out-ours" "$dir/in"
}
before="${BEFORE:-}"
[ -z "$before" ] || [ -x "$before" ] || { echo "batch_bench: BEFORE=$before is not a program" >&2; exit 1; }

# Uncompressed TGA, as ours writes by default.
ffmpeg_side_by_side() {
  rm -rf "$out/out-ffmpeg"
  mkdir -p "$out/out-ffmpeg"
  local script='for seq in "$1"/in/*/; do
      name=$(basename "$seq"); ext=$(ls "$seq" | head -n 1); ext=${ext##*.}
      mkdir -p "$2/out-ffmpeg/$name"
      ffmpeg -nostdin -hide_banner -loglevel error -f image2 -i "$seq%02d.$ext" -c:v targa -rle 0 "$2/out-ffmpeg/$name/%02d.tga" &
    done
    wait'
  measure bash -c "$script" _ "$dir" "$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Ours has each file on the disk before it reports it (synced in groups,
# then moved into place); ffmpeg leaves its files to the page cache.
# Outputs on tmpfs as well show what the syncing costs.
outs=("$dir")
shm=/dev/shm/imagereader-batch-bench
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
  [ "$(df --output=avail -k /dev/shm | tail -n 1)" -gt 2500000 ]; then
  mkdir -p "$shm"
  trap 'rm -rf "$shm"' EXIT
  outs+=("$shm")
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for out in "${outs[@]}"; do
  : >"$dir/ours.txt"
  : >"$dir/ffmpeg.txt"
  : >"$dir/before.txt"
  ours >/dev/null  # warm the page cache and the output folders' file system
  for ((r = 0; r < runs; r++)); do
    ours >>"$dir/ours.txt"
    [ -z "$before" ] || ours "$before" >>"$dir/before.txt"
    [ "$have_ffmpeg" = 1 ] && ffmpeg_side_by_side >>"$dir/ffmpeg.txt"
  done
  rm -rf "$out/out-ours" "$out/out-ffmpeg"
  ours_s=$(cut -d' ' -f1 "$dir/ours.txt" | median)
  ours_faults=$(cut -d' ' -f2 "$dir/ours.txt" | median)
  echo
  echo "outputs in $out ($(df --output=fstype "$out" | tail -n 1)), $runs runs each"
  printf '%-40s %8s %14s\n' "" "median s" "minor faults"
  printf '%-40s %8.3f %14s\n' "imagereader convert --to tga -j 8" "$ours_s" "$ours_faults"
  if [ -n "$before" ]; then
    before_s=$(cut -d' ' -f1 "$dir/before.txt" | median)
    printf '%-40s %8.3f %14s\n' "the same, BEFORE's build" "$before_s" "$(cut -d' ' -f2 "$dir/before.txt" | median)"
  fi
  if [ "$have_ffmpeg" = 1 ]; then
    ff_s=$(cut -d' ' -f1 "$dir/ffmpeg.txt" | median)
    ff_faults=$(cut -d' ' -f2 "$dir/ffmpeg.txt" | median)
    printf '%-40s %8.3f %14s\n' "ffmpeg, 8 sequences side by side" "$ff_s" "$ff_faults"
    awk -v a="$ff_s" -v b="$ours_s" 'BEGIN { printf "ffmpeg time / our time: %.2f\n", a / b }'
  fi
done
