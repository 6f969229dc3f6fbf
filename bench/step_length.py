#!/usr/bin/python3
"""Measures how long the steps of the two filters may be (docs/step-length.md).

Isotropic filter: a flat grey area with Gaussian noise is smoothed for a fixed total time T in
steps of different lengths, with linear and with peronamalik diffusion. The AOS splitting
averages one-dimensional implicit solves; with long steps each solve passes what varies along
the other axis almost untouched, so the left-over noise turns into streaks along the axes.
Per run the script prints

  aniso  the mean power of the result's spectrum within 11.25 degrees of the axes over that
         within 11.25 degrees of the diagonals (radial band 0.05 .. 0.5 cycles per pixel),
         divided by the same ratio of the short-step run, which is not quite 1 itself
         (the five-point Laplacian);
  diff   the root mean square of (result - short-step result) over that of
         (short-step result - its mean): the splitting's pattern against the noise left over;
  pat    that difference in grey levels.

Anisotropic filter: photos with noise, the same time in steps of different lengths; per run the
range of the result against the input's range and the exit status (1: blown up).

It writes docs/axis-pattern.png: flat noise after T = 5 pixel^2 in steps of 0.05, 0.25, 1 and
2.5 pixel^2, as filtered (top) and with the contrast stretched 4 times about the mean (bottom).

Usage: bench/step_length.py BUILD_DIR [OUTPUT_PNG]   (Debian's python3 with numpy and
ImageMagick's convert.)
"""

import subprocess
import sys

import numpy as np
import skimage.data

SIZE = 256
NOISE = 20.0
STEPS = [0.05, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 4.0]
TIMES = [1.0, 2.0, 4.0, 8.0, 16.0]
PICTURE_STEPS = [0.05, 0.25, 1.0, 2.5]
ANISOTROPIC_STEPS = [0.01, 0.025, 0.05, 0.075, 0.1, 0.12, 0.15, 0.2]


def run_filter(program, image, args):
    """Runs program 2d ARGS grey binarystdinout W H on image; returns (result, exit status)."""
    height, width = image.shape
    done = subprocess.run([program, "2d"] + [str(a) for a in args] +
                          ["grey", "binarystdinout", str(width), str(height)],
                          input=image.astype("<f8").tobytes(), capture_output=True, check=False)
    result = np.frombuffer(done.stdout, "<f8")
    if result.size != image.size:
        raise RuntimeError(f"{args}: no result ({done.stderr.decode()[:200]})")
    return result.reshape(image.shape), done.returncode


def isotropic(program, image, time, step, diffusivity, contrast):
    """The grey isotropic filter for time (pixel^2) in whole steps of at most step."""
    n = int(np.ceil(time / step - 1e-9))
    h = 1.0 / (image.shape[1] - 1)
    args = ["isotrop", time / n * h * h, n, h, diffusivity]
    if diffusivity != "linear":
        args.append((contrast / h) ** 2)
    return run_filter(program, image, args)[0], time / n, n


def anisotropic(program, image, time, step, contrast):
    n = int(np.ceil(time / step - 1e-9))
    h = 1.0 / (image.shape[1] - 1)
    args = ["anisotrop", time / n * h * h, n, h, 2 * h, "peronamalik", (contrast / h) ** 2,
            "linear"]
    result, status = run_filter(program, image, args)
    return result, n, status


def wedge_ratio(image):
    """Power near the axes over power near the diagonals, radial band 0.05 .. 0.5."""
    power = np.abs(np.fft.fft2(image - image.mean())) ** 2
    fy = np.fft.fftfreq(image.shape[0])[:, None]
    fx = np.fft.fftfreq(image.shape[1])[None, :]
    radius = np.hypot(fx, fy)
    angle = np.degrees(np.arctan2(np.abs(fy), np.abs(fx)))
    band = (radius > 0.05) & (radius < 0.5)
    axis = band & (np.minimum(angle, 90 - angle) < 11.25)
    diagonal = band & (np.abs(angle - 45) < 11.25)
    return power[axis].mean() / power[diagonal].mean()


def measure_isotropic(program):
    rng = np.random.default_rng(7)
    flat = 128.0 + NOISE * rng.standard_normal((SIZE, SIZE))
    print(f"Isotropic filter: flat {SIZE} x {SIZE} area, noise {NOISE} grey levels; "
          "peronamalik with contrast 0.5 x noise, sigma 1 pixel")
    print(f"{'diffusivity':12} {'T':>5} {'step':>6} {'N':>4} {'aniso':>6} {'diff':>6} {'pat':>6}")
    for diffusivity in ["linear", "peronamalik"]:
        for time in TIMES:
            reference, _, _ = isotropic(program, flat, time, STEPS[0], diffusivity, NOISE / 2)
            ref_ratio = wedge_ratio(reference)
            ref_residual = np.sqrt(((reference - reference.mean()) ** 2).mean())
            counts = sorted({int(np.ceil(time / step - 1e-9)) for step in STEPS[1:]
                             if step <= time}, reverse=True)
            for count in counts:
                result, tau, n = isotropic(program, flat, time, time / count, diffusivity,
                                           NOISE / 2)
                pattern = np.sqrt(((result - reference) ** 2).mean())
                print(f"{diffusivity:12} {time:5g} {tau:6.3g} {n:4d} "
                      f"{wedge_ratio(result) / ref_ratio:6.2f} {pattern / ref_residual:6.3f} "
                      f"{pattern:6.2f}")
    return flat


def picture(program, flat, output):
    """Panels of T = 5 pixel^2 in steps of 0.05, 0.25, 1 and 2.5 pixel^2: 128 pixels each,
    shown twice as large, as filtered and with the contrast stretched 4 times."""
    panels = []
    for step in PICTURE_STEPS:
        result, _, _ = isotropic(program, flat, 5.0, step, "linear", 0.0)
        piece = result[64:192, 64:192]
        stretched = piece.mean() + 4.0 * (piece - piece.mean())
        column = np.vstack([piece, np.full((2, 128), 255.0), stretched])
        panels.append(np.kron(column, np.ones((2, 2))))
        panels.append(np.full((column.shape[0] * 2, 4), 255.0))
    sheet = np.clip(np.rint(np.hstack(panels[:-1])), 0, 255).astype(np.uint8)
    header = f"P5 {sheet.shape[1]} {sheet.shape[0]} 255\n".encode()
    labels = []
    for i, step in enumerate(PICTURE_STEPS):
        labels += ["-annotate", f"+{i * 260 + 6}+4",
                   f"{int(round(5.0 / step))} steps of {step:g} pixel\u00b2"]
    subprocess.run(["convert", "pgm:-", "-background", "white", "-gravity", "north", "-splice",
                    "0x24", "-gravity", "northwest", "-fill", "black", "-pointsize", "15"] +
                   labels + [output], input=header + sheet.tobytes(), check=True)


def photo(source):
    """A grey photo from ImageMagick, as doubles 0 .. 255."""
    pgm = subprocess.run(["convert"] + source + ["-colorspace", "gray", "-depth", "8", "pgm:-"],
                         capture_output=True, check=True).stdout
    fields = pgm.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(fields[4][:width * height], np.uint8).reshape(height, width).astype(float)


def measure_anisotropic(program):
    print("\nAnisotropic filter: T = 4 pixel^2, sigma 1, rho 2 pixels, peronamalik across with "
          "contrast K grey levels per pixel, linear along; 512-wide grey photos with noise 13 grey "
          "levels (8 bit); rms: root mean square difference to the run in steps of 0.01")
    print(f"{'photo':8} {'K':>3} {'step':>6} {'N':>4} {'min':>9} {'max':>9} {'rms':>8} {'exit':>4}")
    rng = np.random.default_rng(3)
    photos = [("rose", photo(["rose:", "-resize", "512x"])),
              ("wizard", photo(["wizard:", "-resize", "512x"])),
              ("camera", skimage.data.camera().astype(float))]
    for name, clean in photos:
        noisy = np.clip(np.rint(clean + 13.0 * rng.standard_normal(clean.shape)), 0, 255)
        print(f"{name:8} {'':>3} {'input':>6} {'':>4} {noisy.min():9.1f} {noisy.max():9.1f}")
        for contrast in [5.0, 15.0]:
            reference = None
            for step in ANISOTROPIC_STEPS:
                result, n, status = anisotropic(program, noisy, 4.0, step, contrast)
                if reference is None:
                    reference = result
                rms = np.sqrt(((result - reference) ** 2).mean())
                print(f"{name:8} {contrast:3g} {step:6g} {n:4d} {result.min():9.1f} "
                      f"{result.max():9.1f} {rms:8.3g} {status:4d}")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = sys.argv[1] + "/nldiff"
    flat = measure_isotropic(program)
    picture(program, flat, sys.argv[2] if len(sys.argv) == 3 else "docs/axis-pattern.png")
    measure_anisotropic(program)


if __name__ == "__main__":
    main()
