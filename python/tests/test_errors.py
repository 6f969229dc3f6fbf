"""Bad input raises TypeError or ValueError with an English message that names what is wrong,
and never takes the interpreter down."""

import numpy as np
import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st

import nldiff

GREY = np.arange(20.0).reshape(4, 5)
COLOUR = np.arange(60.0).reshape(4, 5, 3)
DIFFUSIVITIES = [
    "linear", "hollmer", "peronamalik", "charbonnier", "tukey", "fab", "tv", "bfb", "weickert"
]
QUICK = settings(max_examples=40, deadline=None)

finite = st.floats(allow_nan=False, allow_infinity=False)
# -0.0 is at least 0, as the command line reads it.
negative = st.floats(allow_nan=False, allow_infinity=False, max_value=-1e-300)

# (function, parameter, strategy of values out of its range)
OUT_OF_RANGE = [
    (nldiff.smooth, "time", negative),
    (nldiff.smooth, "steps", st.integers(max_value=0)),
    (nldiff.smooth, "sigma", negative),
    (nldiff.smooth, "contrast", finite.filter(lambda x: x <= 0)),
    (nldiff.smooth, "contrast2", finite.filter(lambda x: x <= 0)),
    (nldiff.smooth, "threads", st.integers(max_value=0)),
    (nldiff.smooth, "time", st.sampled_from([float("nan"), float("inf"), -float("inf")])),
    (nldiff.enhance, "rho", negative),
    (nldiff.enhance, "contrast_along", finite.filter(lambda x: x <= 0)),
    (nldiff.enhance, "contrast_along2", finite.filter(lambda x: x <= 0)),
    (nldiff.enhance, "steps", st.integers(max_value=0)),
    (nldiff.blur, "threads", st.integers(max_value=0)),
]


@pytest.mark.parametrize(
    "function, parameter, values",
    OUT_OF_RANGE,
    ids=[f"{f.__name__}-{p}" for f, p, _ in OUT_OF_RANGE],
)
@QUICK
@given(data=st.data())
def test_a_value_out_of_range_is_a_value_error_naming_the_parameter(
    function, parameter, values, data
):
    value = data.draw(values)
    with pytest.raises(ValueError, match=rf"^{parameter}\b") as raised:
        if function is nldiff.blur:
            function(GREY, 1.0, **{parameter: value})
        else:
            function(GREY, **{parameter: value})
    assert "--" not in str(raised.value)


@QUICK
@given(negative)
def test_a_negative_blur_sigma_is_a_value_error(sigma):
    with pytest.raises(ValueError, match=r"^sigma must be at least 0"):
        nldiff.blur(GREY, sigma)


@QUICK
@given(st.sampled_from(DIFFUSIVITIES), st.data())
def test_a_misspelt_name_is_a_value_error_that_suggests_no_other_name(name, data):
    position = data.draw(st.integers(0, len(name) - 1))
    misspelt = name[:position] + name[position + 1 :]
    assume(misspelt not in DIFFUSIVITIES)
    parameter = data.draw(st.sampled_from(["diffusivity", "along"]))
    function = nldiff.smooth if parameter == "diffusivity" else nldiff.enhance
    with pytest.raises(ValueError) as raised:
        function(GREY, **{parameter: misspelt})
    message = str(raised.value)
    assert message.startswith(f"{parameter}: unknown diffusivity '{misspelt}'")
    # Near several names ("fb": fab, bfb) it suggests none.
    assert message.endswith(f"(did you mean {name}?)") or "did you mean" not in message


@pytest.mark.parametrize(
    "parameter, misspelt, suggestion",
    [
        ("diffusivity", "peronamalk", "peronamalik"),
        ("diffusivity", "Charbonier", "charbonnier"),
        ("along", "weickrt", "weickert"),
        ("along", "tukee", "tukey"),
    ],
)
def test_a_misspelt_name_suggests_the_nearest(parameter, misspelt, suggestion):
    function = nldiff.smooth if parameter == "diffusivity" else nldiff.enhance
    with pytest.raises(ValueError, match=rf"^{parameter}: .*\(did you mean {suggestion}\?\)$"):
        function(GREY, **{parameter: misspelt})


@pytest.mark.parametrize(
    "coupling, suggestion", [("avrage", "average"), ("norms", "norm"), ("idependent", "independent")]
)
def test_a_misspelt_coupling_suggests_the_nearest(coupling, suggestion):
    with pytest.raises(ValueError, match=rf"^coupling: .*did you mean {suggestion}\?"):
        nldiff.smooth(COLOUR, channel_axis=-1, coupling=coupling)


WRONG_TYPES = [
    ("time", "1.0"),
    ("time", True),
    ("time", 1j),
    ("steps", 2.5),
    ("steps", "3"),
    ("sigma", None),
    ("contrast", [1.0]),
    ("diffusivity", 3),
    ("coupling", None),
    ("threads", 1.5),
    ("channel_axis", 1.0),
]


@pytest.mark.parametrize(
    "parameter, value", WRONG_TYPES, ids=[f"{p}={v!r}" for p, v in WRONG_TYPES]
)
def test_a_value_of_the_wrong_type_is_a_type_error(parameter, value):
    image = COLOUR if parameter == "channel_axis" else GREY
    with pytest.raises(TypeError):
        nldiff.smooth(image, **{parameter: value})


@pytest.mark.parametrize(
    "image",
    [
        np.ones((4, 4), dtype=np.complex128),
        np.array([[object()] * 3] * 3),
        np.ones((4, 4), dtype=bool),
        np.array([["a", "b"], ["c", "d"]]),
        np.zeros((4, 4), dtype="datetime64[s]"),
    ],
    ids=["complex", "object", "bool", "str", "datetime"],
)
def test_an_image_not_of_numbers_is_a_type_error(image):
    with pytest.raises(TypeError, match="image must hold integers or real numbers"):
        nldiff.smooth(image)


@QUICK
@given(st.lists(st.integers(0, 5), min_size=0, max_size=5))
def test_an_image_of_the_wrong_shape_is_a_value_error(shape):
    assume(not (len(shape) in (2, 3) and all(n >= 2 for n in shape[-2:]) and all(n >= 1 for n in shape)))
    with pytest.raises(ValueError):
        nldiff.smooth(np.zeros(shape))


@QUICK
@given(
    st.tuples(st.integers(2, 5), st.integers(2, 5), st.integers(1, 6)),
    st.integers(-4, 3),
)
def test_a_channel_axis_without_three_entries_is_a_value_error(shape, channel_axis):
    array = np.zeros(shape)
    assume(not (-3 <= channel_axis < 3 and shape[channel_axis] == 3))
    with pytest.raises(ValueError, match="channel_axis"):
        nldiff.smooth(array, channel_axis=channel_axis)


def test_enhance_refuses_a_stack():
    with pytest.raises(ValueError, match="stack of pages; enhance filters 2D grey images"):
        nldiff.enhance(np.random.default_rng(0).normal(size=(3, 8, 8)))


@pytest.mark.parametrize("function", [nldiff.smooth, nldiff.enhance])
def test_an_image_without_noise_needs_a_contrast(function):
    flat = np.full((6, 7), 5.0)
    with pytest.raises(ValueError, match="shows no noise, so there is no contrast"):
        function(flat)
    with pytest.warns(RuntimeWarning, match="automatic time is 0 and the output is the input"):
        assert np.array_equal(function(flat, contrast=1.0), flat)


@QUICK
@given(
    st.tuples(st.integers(2, 6), st.integers(2, 6)),
    st.sampled_from([float("nan"), float("inf"), -float("inf")]),
    st.data(),
)
def test_values_that_are_not_finite_are_a_value_error(shape, bad, data):
    image = np.ones(shape)
    row = data.draw(st.integers(0, shape[0] - 1))
    column = data.draw(st.integers(0, shape[1] - 1))
    image[row, column] = bad
    function = data.draw(st.sampled_from(["smooth", "enhance", "blur"]))
    with pytest.raises(ValueError, match="1 values that are not finite"):
        if function == "blur":
            nldiff.blur(image, 1.0)
        else:
            getattr(nldiff, function)(image)


small_images = st.tuples(st.integers(0, 4), st.integers(0, 4)).flatmap(
    lambda shape: st.builds(
        np.array,
        st.lists(
            st.lists(st.floats(width=64), min_size=shape[1], max_size=shape[1]),
            min_size=shape[0],
            max_size=shape[0],
        ),
    )
)
anything = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-3, 3),
    st.floats(),
    st.text(max_size=12),
    st.sampled_from(DIFFUSIVITIES + ["auto", "average", "norm"]),
)


@settings(max_examples=150, deadline=None)
@given(
    small_images,
    st.dictionaries(
        st.sampled_from(["time", "steps", "diffusivity", "contrast", "contrast2", "sigma", "coupling", "threads"]),
        anything,
    ),
)
def test_any_arguments_give_a_result_or_an_error(image, options):
    options.setdefault("time", 0.5)
    try:
        result = nldiff.smooth(image, **options)
    except (TypeError, ValueError) as error:
        assert str(error)
        assert "nldiff smooth:" not in str(error)
        return
    assert result.shape == image.shape and result.dtype == np.float64
