"""The command line beside the module: runs `nldiff COMMAND` on an array stored as a float TIFF
and reads its result back, for comparisons bit for bit."""

import os
import subprocess
import tempfile
from pathlib import Path

import numpy as np
import pytest
from hypothesis import settings
from hypothesis.configuration import set_hypothesis_home_dir

from tiff_files import read_tiff, write_tiff

# The property tests keep no example database, and their caches stay out of the working
# directory.
settings.register_profile("nldiff", database=None)
settings.load_profile("nldiff")
set_hypothesis_home_dir(os.path.join(tempfile.gettempdir(), "nldiff-hypothesis"))


def _program():
    named = os.environ.get("NLDIFF_PROGRAM")
    if named:
        if not Path(named).is_file():
            pytest.fail(f"NLDIFF_PROGRAM names no file: {named}")
        return named
    built = Path(__file__).resolve().parents[2] / "build" / "release" / "nldiff"
    if built.is_file():
        return str(built)
    pytest.skip("no nldiff program: set NLDIFF_PROGRAM to compare with the command line")


def _pages(array, channel_axis):
    """The TIFF pages of an image: planes of (rows, columns) or (rows, columns, 3)."""
    if channel_axis is not None:
        array = np.moveaxis(array, channel_axis, -1)
        return list(array) if array.ndim == 4 else [array]
    return list(array) if array.ndim == 3 else [array]


class CommandLine:
    def __init__(self, program, directory):
        self.program = program
        self.directory = directory

    def run(self, command, image, options, channel_axis=None):
        """`nldiff COMMAND --option value ... in.tif out.tif` on the image's float64 values;
        returns the result in the image's layout and the program's standard error."""
        image = np.asarray(image, dtype=np.float64)
        source = self.directory / "in.tif"
        target = self.directory / "out.tif"
        write_tiff(source, _pages(image, channel_axis))
        words = [self.program, command, "--quiet"]
        for name, value in options.items():
            text = repr(value) if isinstance(value, float) else str(value)
            words += ["--" + name.replace("_", "-"), text]
        words += [str(source), str(target)]
        done = subprocess.run(words, capture_output=True, text=True, check=False)
        assert done.returncode == 0, done.stderr
        pages = read_tiff(target)
        result = np.stack(pages) if len(pages) > 1 else pages[0]
        if channel_axis is not None:
            result = np.moveaxis(result, -1, channel_axis % image.ndim)
        return result.reshape(image.shape), done.stderr


@pytest.fixture
def command_line(tmp_path):
    return CommandLine(_program(), tmp_path)


def noisy_image(shape, seed=0, noise=12.0):
    """Blocks of distinct grey levels with Gaussian noise: edges for the diffusivity to keep."""
    rng = np.random.default_rng(seed)
    grid = np.indices(shape)
    blocks = sum((axis // 6) % 3 * (40.0 + 25.0 * k) for k, axis in enumerate(grid))
    return 30.0 + blocks + rng.normal(0.0, noise, shape)
