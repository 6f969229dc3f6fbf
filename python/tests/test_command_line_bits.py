"""The module gives the command line's values bit for bit: the same automatic values, the same
conversion into the scheme's units and the same filter objects."""

import numpy as np
import pytest

import nldiff
from conftest import noisy_image

# (name, command, image, channel_axis, options): automatic and given values, each colour coupling,
# a stack, fab's second contrasts.
CASES = [
    ("smooth-grey-auto", "smooth", noisy_image((40, 52)), None, {}),
    (
        "smooth-grey-given",
        "smooth",
        noisy_image((33, 47), seed=1),
        None,
        {
            "time": 3.0 + 1.0 / 7.0,
            "steps": 14,
            "contrast": 5.0 * 2.0**0.5,
            "sigma": 1.0 + 1.0 / 3.0,
            "diffusivity": "charbonnier",
        },
    ),
    (
        "smooth-grey-fab",
        "smooth",
        noisy_image((30, 30), seed=2),
        None,
        {"time": 2.0, "diffusivity": "fab", "contrast": 20.0, "contrast2": 8.0},
    ),
    ("smooth-stack-auto", "smooth", noisy_image((4, 24, 30), seed=3), None, {}),
    (
        "smooth-stack-given",
        "smooth",
        noisy_image((3, 20, 26), seed=4),
        None,
        {"time": 1.25, "contrast": 30.0, "diffusivity": "tukey"},
    ),
    *[
        (
            f"smooth-colour-{coupling}",
            "smooth",
            noisy_image((28, 36, 3), seed=5),
            -1,
            {"coupling": coupling},
        )
        for coupling in ("independent", "average", "norm")
    ],
    (
        "smooth-colour-first-axis",
        "smooth",
        noisy_image((3, 26, 31), seed=6),
        0,
        {"time": 2.0, "contrast": 15.0, "coupling": "norm"},
    ),
    ("smooth-colour-stack", "smooth", noisy_image((3, 18, 22, 3), seed=7), 3, {}),
    ("enhance-auto", "enhance", noisy_image((36, 44), seed=8), None, {}),
    (
        "enhance-given",
        "enhance",
        noisy_image((32, 40), seed=9),
        None,
        {
            "time": 1.5,
            "steps": 30,
            "contrast": 6.0,
            "along": "fab",
            "contrast_along": 4.0,
            "contrast_along2": 9.0,
            "rho": 2.718281828459045,
        },
    ),
    ("blur-grey", "blur", noisy_image((25, 37), seed=10), None, {"sigma": 2.5}),
    ("blur-stack", "blur", noisy_image((3, 16, 21), seed=11), None, {"sigma": 1.0}),
    ("blur-colour", "blur", noisy_image((21, 19, 3), seed=12), 2, {"sigma": 0.75}),
]


@pytest.mark.parametrize(
    "command, image, channel_axis, options", [case[1:] for case in CASES], ids=[c[0] for c in CASES]
)
def test_module_gives_the_command_lines_values(
    command_line, command, image, channel_axis, options
):
    expected, _ = command_line.run(command, image, options, channel_axis)
    kwargs = dict(options)
    if channel_axis is not None:
        kwargs["channel_axis"] = channel_axis
    if command == "blur":
        result = nldiff.blur(image, kwargs.pop("sigma"), **kwargs)
    else:
        result = getattr(nldiff, command)(image, **kwargs)
    assert result.dtype == np.float64
    assert result.shape == image.shape
    # Bit for bit: the same bytes, -0.0 and +0.0 told apart.
    assert result.tobytes() == expected.tobytes()
    assert not np.array_equal(result, image)


def test_an_integer_image_gives_the_values_of_its_float_copy(command_line):
    image = np.clip(noisy_image((30, 34), seed=13), 0, 255).astype(np.uint8)
    expected, _ = command_line.run("smooth", image.astype(np.float64), {})
    assert nldiff.smooth(image).tobytes() == expected.tobytes()


def test_warnings_are_the_command_lines(command_line):
    image = noisy_image((24, 24), seed=14)
    _, stderr = command_line.run("smooth", image, {"time": 4.0, "steps": 2})
    with pytest.warns(RuntimeWarning) as caught:
        nldiff.smooth(image, time=4.0, steps=2)
    lines = [line for line in stderr.splitlines() if line]
    assert lines, "the command line gave no warning"
    assert [f"nldiff smooth: {w.message}" for w in caught] == lines
