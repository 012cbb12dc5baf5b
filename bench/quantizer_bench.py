#!/usr/bin/python3
"""256-colour quantizers without dithering on scikit-image's sample photos.

Prints, for each quantizer, the full-image RGB PSNR against the 24-bit
original (mean and per photo) and the median time per photo, all measured in
this run:

- ours through `imagereader convert` to an 8-bit BMP (the whole process),
- ours through QmDoBlit directly (bin/quantizer_bench, the call alone),
- pngquant --nofs --speed 1 256 (the whole process), as it runs and on one thread,
- Pillow quantize(256, LIBIMAGEQUANT) (the call alone; Pillow remaps with
  libimagequant's default dithering and offers no switch for it),
- ImageMagick convert +dither -colors 256 (the whole process).

The photos come from Debian's python3-skimage and are not kept in the tree.
A peer that is not installed gets a row saying so; without numpy, Pillow or
scikit-image the bench is skipped. Run with Debian's Python:

    /usr/bin/python3 bench/quantizer_bench.py [--bin build/default/bin] [--repeat 5] [--big 4096]

--big N also times QmDoBlit on the astronaut photo scaled to N x N.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHOTOS = ["astronaut", "chelsea", "coffee", "rocket", "hubble_deep_field", "immunohistochemistry", "retina",
          "motorcycle"]


def load_photo(name):
    # The stereo pair's left view stands for the motorcycle.
    rgb = skimage.data.stereo_motorcycle()[0] if name == "motorcycle" else getattr(skimage.data, name)()
    return np.ascontiguousarray(rgb[:, :, :3])


def skip(reason):
    print(f"quantizer_bench: skipped: {reason}")
    sys.exit(0)


try:
    import numpy as np
    from PIL import Image
except ImportError as missing:
    skip(f"{missing.name} is not installed (python3-numpy, python3-pil)")
try:
    import skimage.data
except ImportError:
    skip("scikit-image is not installed (python3-skimage)")


def psnr(original, quantized):
    difference = original.astype(np.float64) - quantized.astype(np.float64)
    mse = float(np.mean(difference * difference))
    return float("inf") if mse == 0 else 10 * np.log10(255.0 * 255.0 / mse)


def load_rgb(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"))


def timed_runs(command, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


class Row:
    def __init__(self, name):
        self.name = name
        self.psnr = {}
        self.seconds = {}
        self.missing = None


def run_process_row(name, photos, work, repeat, make_command, output_suffix):
    row = Row(name)
    for photo in photos:
        out = os.path.join(work, f"{photo}.{name.split()[0]}{output_suffix}")
        command = make_command(os.path.join(work, photo + ".png"), out)
        row.seconds[photo] = timed_runs(command, repeat)
        row.psnr[photo] = psnr(photos[photo], load_rgb(out))
    return row


def ours_tool(photos, work, repeat, bin_dir):
    tool = os.path.join(bin_dir, "imagereader")
    row = Row("ours, imagereader convert to 8-bit BMP")
    if not os.access(tool, os.X_OK):
        row.missing = f"{tool} not built"
        return row
    return run_process_row(row.name, photos, work, repeat,
                           lambda src, out: [tool, "convert", src, out, "--depth", "8", "--force"], ".bmp")


def ours_blit(photos, work, repeat, bin_dir, extra=()):
    program = os.path.join(bin_dir, "quantizer_bench")
    row = Row("ours, QmDoBlit call")
    if not os.access(program, os.X_OK):
        row.missing = f"{program} not built"
        return row, {}
    paths = [os.path.join(work, p + ".ppm") for p in list(photos) + list(extra)]
    result = subprocess.run([program, f"--benchmark_repetitions={repeat}", "--benchmark_min_time=0.2"] + paths,
                            check=True, capture_output=True, text=True)
    hashes = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if len(fields) == 9 and fields[0] == "photo":
            name = fields[1]
            hashes[name] = fields[8]
            row.psnr[name] = float(fields[4])
            row.seconds[name] = float(fields[6]) / 1e3
    return row, hashes


def pngquant(photos, work, repeat, one_thread=False):
    # Its OpenMP threads spin when the machine is busy; one thread is its steadiest time.
    row = Row("pngquant, OMP_NUM_THREADS=1" if one_thread else "pngquant --nofs --speed 1 256")
    if not shutil.which("pngquant"):
        row.missing = "pngquant is not installed"
        return row
    threads = ["env", "OMP_NUM_THREADS=1"] if one_thread else []
    return run_process_row(row.name, photos, work, repeat,
                           lambda src, out: threads + ["pngquant", "--nofs", "--speed", "1", "--force", "-o", out,
                                                       "256", src],
                           ".1.png" if one_thread else ".png")


def pillow(photos, repeat):
    row = Row("Pillow quantize(256, LIBIMAGEQUANT)")
    from PIL import features
    if not features.check("libimagequant"):
        row.missing = "this Pillow is built without libimagequant"
        return row
    for photo, rgb in photos.items():
        image = Image.fromarray(rgb)
        times = []
        for _ in range(repeat):
            start = time.perf_counter()
            quantized = image.quantize(256, method=Image.Quantize.LIBIMAGEQUANT, dither=Image.Dither.NONE)
            times.append(time.perf_counter() - start)
        row.seconds[photo] = statistics.median(times)
        row.psnr[photo] = psnr(rgb, np.asarray(quantized.convert("RGB")))
    return row


def imagemagick(photos, work, repeat):
    row = Row("ImageMagick +dither -colors 256")
    if not shutil.which("convert-im6.q16") and not shutil.which("magick"):
        row.missing = "ImageMagick is not installed"
        return row
    program = shutil.which("magick") or shutil.which("convert-im6.q16")
    return run_process_row(row.name, photos, work, repeat,
                           lambda src, out: [program, src, "+dither", "-colors", "256", "PNG8:" + out], ".png")


def print_table(rows, photos, reference):
    header = f"{'quantizer':40} {'mean dB':>8} " + " ".join(f"{p + ' dB':>13}" for p in photos)
    header += " " + " ".join(f"{p + ' ms':>13}" for p in photos)
    print(header)
    for row in rows:
        if row.missing:
            print(f"{row.name:40} {row.missing}")
            continue
        mean = statistics.mean(row.psnr[p] for p in photos)
        line = f"{row.name:40} {mean:8.2f} " + " ".join(f"{row.psnr[p]:13.2f}" for p in photos)
        line += " " + " ".join(f"{1e3 * row.seconds[p]:13.1f}" for p in photos)
        print(line)
    if reference.missing:
        return
    print(f"\nagainst {reference.name}: PSNR difference (dB), time ratio")
    for row in rows:
        if row.missing or row is reference:
            continue
        mean = statistics.mean(row.psnr[p] - reference.psnr[p] for p in photos)
        ratio = statistics.mean(row.seconds[p] / reference.seconds[p] for p in photos)
        cells = " ".join(f"{p} {row.psnr[p] - reference.psnr[p]:+.2f} dB x{row.seconds[p] / reference.seconds[p]:.3f}"
                         for p in photos)
        print(f"{row.name:40} mean {mean:+.2f} dB x{ratio:.3f}; {cells}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "default", "bin"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--big", type=int, default=0, help="also time QmDoBlit on astronaut scaled to N x N")
    args = parser.parse_args()

    photos = {name: load_photo(name) for name in PHOTOS}
    with tempfile.TemporaryDirectory(prefix="quantizer_bench.") as work:
        for name, rgb in photos.items():
            Image.fromarray(rgb).save(os.path.join(work, name + ".png"))
            Image.fromarray(rgb).save(os.path.join(work, name + ".ppm"))
        extra = []
        if args.big:
            big = f"astronaut{args.big}"
            Image.fromarray(photos["astronaut"]).resize((args.big, args.big), Image.Resampling.BICUBIC).save(
                os.path.join(work, big + ".ppm"))
            extra.append(big)

        blit, hashes = ours_blit(photos, work, args.repeat, args.bin, extra)
        # The ratios are to pngquant on one thread, its steadiest time.
        reference = pngquant(photos, work, args.repeat, one_thread=True)
        rows = [ours_tool(photos, work, args.repeat, args.bin), blit, pngquant(photos, work, args.repeat),
                reference, pillow(photos, args.repeat), imagemagick(photos, work, args.repeat)]
        print(f"256 colours, no dithering; PSNR in RGB against the original; median of {args.repeat} runs\n")
        print_table(rows, list(photos), reference)
        if hashes:
            print("\nQmDoBlit output hashes (palette + indices): " +
                  " ".join(f"{name} {hashes[name]}" for name in hashes))
        for name in extra:
            if name in blit.psnr:
                print(f"QmDoBlit on {name} ({args.big}x{args.big}, bicubic upscale): "
                      f"{1e3 * blit.seconds[name]:.1f} ms, PSNR {blit.psnr[name]:.2f} dB")


if __name__ == "__main__":
    main()
