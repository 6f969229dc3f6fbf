"""Makes docs/python-example.png: the camera man of scikit-image with Gaussian noise of 20 grey
levels, and the same after nldiff.smooth with its automatic values, side by side."""

import sys
from pathlib import Path

import numpy as np
from PIL import Image
from skimage import data

import nldiff

photo = data.camera().astype(np.float64)
rng = np.random.default_rng(1)
noisy = photo + rng.normal(0.0, 20.0, photo.shape)
smoothed = nldiff.smooth(noisy)

# A 256 x 256 detail of each, so that the picture shows pixels as they are.
rows, columns = slice(60, 316), slice(150, 406)
pair = np.hstack([noisy[rows, columns], np.full((256, 8), 255.0), smoothed[rows, columns]])
target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_suffix(".png")
Image.fromarray(np.clip(np.round(pair), 0, 255).astype(np.uint8)).save(target, optimize=True)
print(f"rms error against the photo: noisy {np.sqrt(np.mean((noisy - photo) ** 2)):.1f}, "
      f"smoothed {np.sqrt(np.mean((smoothed - photo) ** 2)):.1f}")
