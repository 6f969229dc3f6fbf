"""What the module takes and gives: any dtype of numbers, any memory layout, the input left
alone and not copied, and the same bits on any number of threads."""

import tracemalloc

import numpy as np
import pytest

import nldiff
from conftest import noisy_image

BASE = noisy_image((26, 30), seed=20)
OPTIONS = {"time": 2.0, "contrast": 10.0}


def _fortran(a):
    return np.asfortranarray(a)


def _reversed(a):
    return a[::-1, ::-1].copy()[::-1, ::-1]


def _every_other_column(a):
    wide = np.zeros((a.shape[0], 2 * a.shape[1]))
    wide[:, ::2] = a
    return wide[:, ::2]


def _big_endian(a):
    return a.astype(">f8")


def _float32(a):
    return a.astype(np.float32)


def _int16(a):
    return np.round(a).astype(np.int16)


def _uint8(a):
    return np.clip(np.round(a), 0, 255).astype(np.uint8)


def _list(a):
    return np.round(a).tolist()


LAYOUTS = [_fortran, _reversed, _every_other_column, _big_endian, _float32, _int16, _uint8, _list]


@pytest.mark.parametrize("layout", LAYOUTS, ids=[f.__name__.strip("_") for f in LAYOUTS])
def test_any_layout_and_dtype_gives_the_values_of_its_float64_copy(layout):
    image = layout(BASE)
    before = np.array(image, copy=True)
    result = nldiff.smooth(image, **OPTIONS)
    expected = nldiff.smooth(np.array(image, dtype=np.float64, order="C"), **OPTIONS)
    assert result.dtype == np.float64 and result.flags.c_contiguous
    assert result.tobytes() == expected.tobytes()
    np.testing.assert_array_equal(np.asarray(image), before)


@pytest.mark.parametrize(
    "image, channel_axis",
    [
        (noisy_image((3, 20, 24), seed=21), 0),
        (noisy_image((20, 3, 24), seed=21), 1),
        (noisy_image((20, 24, 3), seed=21), -1),
        (np.asfortranarray(noisy_image((20, 24, 3), seed=21)), 2),
    ],
    ids=["first", "middle", "last-negative", "last-fortran"],
)
def test_the_channel_axis_may_be_anywhere(image, channel_axis):
    channels_last = np.ascontiguousarray(np.moveaxis(image, channel_axis, -1))
    expected = nldiff.smooth(channels_last, channel_axis=-1, **OPTIONS)
    result = nldiff.smooth(image, channel_axis=channel_axis, **OPTIONS)
    assert result.shape == image.shape
    assert np.moveaxis(result, channel_axis, -1).tobytes() == expected.tobytes()


@pytest.mark.parametrize(
    "image", [BASE, _every_other_column(BASE)], ids=["c-contiguous", "strided"]
)
def test_a_float64_image_is_neither_copied_nor_changed(image):
    large = np.tile(image, (8, 8))
    large = large if image.flags.c_contiguous else _every_other_column(large)
    before = large.copy()
    tracemalloc.start()
    try:
        result = nldiff.smooth(large, time=0.5, contrast=10.0)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # NumPy reports its buffers to tracemalloc: a copy of the image would show as its size.
    assert peak < large.nbytes // 4
    assert not np.shares_memory(result, large)
    np.testing.assert_array_equal(large, before)
    assert result.flags.owndata is False and result.base is not None


@pytest.mark.parametrize(
    "run",
    [
        lambda image, t: nldiff.smooth(image, threads=t),
        lambda image, t: nldiff.smooth(
            np.stack([image, image[::-1], image[:, ::-1]], axis=-1),
            channel_axis=-1,
            coupling="norm",
            threads=t,
        ),
        lambda image, t: nldiff.enhance(image, time=1.0, threads=t),
        lambda image, t: nldiff.blur(image, 2.0, threads=t),
    ],
    ids=["smooth", "colour", "enhance", "blur"],
)
def test_threads_give_the_same_bits(run):
    image = noisy_image((70, 70), seed=22)
    results = [run(image, threads).tobytes() for threads in (1, 2, 3)]
    assert results[0] == results[1] == results[2]


def test_a_single_plane_is_the_2d_image():
    image = noisy_image((1, 24, 28), seed=23)
    result = nldiff.smooth(image, **OPTIONS)
    assert result.shape == (1, 24, 28)
    assert result[0].tobytes() == nldiff.smooth(image[0], **OPTIONS).tobytes()
