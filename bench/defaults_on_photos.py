#!/usr/bin/python3
"""Runs `nldiff smooth IN OUT` with no options on noisy photos, as a new user would, and prints
the README's table of the automatic values: PSNR of the noisy input and of the result (both as
8-bit files, against the clean picture), the time the front end chose and the run's wall time.

Usage: bench/defaults_on_photos.py NLDIFF [WORK_DIR]
(Debian's python3 with numpy and scikit-image.)
"""

import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import skimage.data
import skimage.io


def psnr(image, clean):
    error = image.astype(np.float64) - clean.astype(np.float64)
    return 10.0 * np.log10(255.0**2 / np.mean(error**2))


def noisy(clean, sigma, seed):
    rng = np.random.default_rng(seed)
    return np.clip(np.rint(clean + rng.normal(0.0, sigma, clean.shape)), 0, 255).astype(np.uint8)


def phantom():
    """A 96 x 96 x 24 volume: a bright ball and a dark box in a mid-grey background."""
    z, y, x = np.mgrid[0:24, 0:96, 0:96]
    volume = np.full((24, 96, 96), 100.0)
    volume[(x - 40) ** 2 + (y - 48) ** 2 + ((z - 12) * 3) ** 2 < 24**2] = 180.0
    volume[(abs(x - 75) < 10) & (abs(y - 30) < 14)] = 40.0
    return volume.astype(np.uint8)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    nldiff = str(Path(sys.argv[1]).resolve())
    work = Path(sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp())
    work.mkdir(parents=True, exist_ok=True)
    cases = [
        ("`camera` 512 x 512 grey", skimage.data.camera(), 15, "png"),
        ("`astronaut` 512 x 512 colour", skimage.data.astronaut(), 20, "png"),
        ("`coffee` 400 x 600 colour", skimage.data.coffee(), 10, "png"),
        ("`chelsea` 300 x 451 colour", skimage.data.chelsea(), 30, "png"),
        ("phantom 96 x 96 x 24 grey stack", phantom(), 12, "tif"),
    ]
    print("| input | noise (grey levels) | PSNR noisy | PSNR `smooth` | chosen time (pixel²) "
          "| run time |")
    print("|---|---|---|---|---|---|")
    for seed, (name, clean, sigma, suffix) in enumerate(cases):
        source = work / f"noisy{seed}.{suffix}"
        target = work / f"smooth{seed}.{suffix}"
        image = noisy(clean.astype(np.float64), sigma, seed)
        if image.ndim == 3 and image.shape[-1] != 3:
            skimage.io.imsave(source, image, check_contrast=False, plugin="tifffile")
        else:
            skimage.io.imsave(source, image, check_contrast=False)
        command = subprocess.run([nldiff, "smooth", "--print-command", str(source), str(target)],
                                 check=True, capture_output=True, text=True).stdout.split()
        width = clean.shape[-2] if clean.ndim == 3 and clean.shape[-1] == 3 else clean.shape[-1]
        space_step = 1.0 / (width - 1)
        total = float(command[3]) * int(command[4]) / space_step**2
        start = time.monotonic()
        subprocess.run([nldiff, "smooth", "--quiet", str(source), str(target)], check=True)
        seconds = time.monotonic() - start
        result = skimage.io.imread(target)
        print(f"| {name} | {sigma} | {psnr(image, clean):.2f} dB | {psnr(result, clean):.2f} dB "
              f"| {total:.3g} | {seconds:.1f} s |")


if __name__ == "__main__":
    main()
