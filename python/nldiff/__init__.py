"""Edge-preserving smoothing of NumPy images by nonlinear diffusion.

The functions are the commands ``nldiff smooth``, ``nldiff enhance`` and ``nldiff blur`` of the
command line, with the same parameters, defaults and units (pixels, and the image's own values),
and they give the same values bit for bit as the command line on the same image stored as a
float TIFF.
"""

import numbers
import operator
import re
import string
import warnings

import numpy as np

from . import _core

__all__ = ["smooth", "enhance", "blur", "__version__"]

__version__ = _core.__version__

# The command line's defaults, from its options record.
_DEFAULTS = _core.DEFAULTS


def _real(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        return repr(float(value))
    except OverflowError:
        raise ValueError(f"{name} is too large: {value}") from None


def _integer(value, name):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return str(operator.index(value))
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _name(value, name):
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    return value


def _contrast(value, name):
    return value if isinstance(value, str) else _real(value, name)


def _option_words(options):
    """The command line's options for (option, text) pairs; None values are left out."""
    return [f"--{option}={text}" for option, text in options if text is not None]


def _channels(image, channel_axis):
    """The image as float64 channels of one shape (views where no conversion is needed), the
    shape of the result, and the channel axis (None for grey)."""
    array = np.asarray(image)
    if array.dtype.kind not in "iuf":
        raise TypeError(
            f"image must hold integers or real numbers, not {array.dtype} values"
        )
    if channel_axis is None:
        if array.ndim not in (2, 3):
            raise ValueError(
                "image must be 2D (rows, columns) or 3D (planes, rows, columns), "
                f"not {array.ndim}D; give channel_axis for a colour image"
            )
    else:
        axis = operator.index(channel_axis)
        if array.ndim not in (3, 4):
            raise ValueError(
                "a colour image must be 3D (rows, columns and channels) or 4D (planes, rows, "
                f"columns and channels), not {array.ndim}D"
            )
        if not -array.ndim <= axis < array.ndim:
            raise ValueError(
                f"channel_axis {channel_axis} is out of range for a {array.ndim}D image"
            )
        channel_axis = axis % array.ndim
        if array.shape[channel_axis] != 3:
            raise ValueError(
                f"channel_axis {axis} has {array.shape[channel_axis]} entries; colour images "
                "have 3 (red, green, blue)"
            )
    if array.dtype != np.float64:
        array = array.astype(np.float64)
    if channel_axis is None:
        return [array], array.shape, None
    moved = np.moveaxis(array, channel_axis, 0)
    return [moved[0], moved[1], moved[2]], array.shape, channel_axis


def _python_names(message):
    """The command line's error line in the function's terms: "time must be ..." for
    "nldiff smooth: --time must be ..."."""
    message = re.sub(r"^nldiff \w+: ", "", message)
    return re.sub(r"--([a-z][a-z0-9-]*)", lambda m: m.group(1).replace("-", "_"), message)


def _run(command, options, image, channel_axis=None):
    words = [command] + _option_words(options)
    channels, shape, channel_axis = _channels(image, channel_axis)
    try:
        results, _status, messages = _core.run(words, channels)
    except ValueError as error:
        raise ValueError(_python_names(str(error))) from None
    for line in messages.splitlines():
        warnings.warn(line, RuntimeWarning, stacklevel=3)
    if channel_axis is None:
        return results[0]
    result = np.empty(shape, dtype=np.float64)
    moved = np.moveaxis(result, channel_axis, 0)
    for c in range(3):
        moved[c] = results[c]
    return result


def _with_defaults(function):
    function.__doc__ = string.Template(function.__doc__).safe_substitute(
        {name: repr(value) for name, value in _DEFAULTS.items()}
    )
    return function


@_with_defaults
def smooth(
    image,
    *,
    time=None,
    steps=None,
    diffusivity=_DEFAULTS["diffusivity"],
    contrast="auto",
    contrast2=None,
    sigma=_DEFAULTS["sigma"],
    coupling=_DEFAULTS["coupling"],
    channel_axis=None,
    threads=None,
):
    """Smooth an image by isotropic nonlinear diffusion: noise goes, edges stay.

    The same as ``nldiff smooth`` on the image stored as a float TIFF.

    Parameters
    ----------
    image : array_like
        A 2D (rows, columns) or 3D (planes, rows, columns) array of integers or real numbers;
        with `channel_axis`, a colour image of 3 channels. The last axis runs fastest. It is
        read as float64 and never changed.
    time : float, optional
        Total diffusion time in pixel^2, at least 0: where the image is flat, it smooths like a
        Gaussian of sqrt(2 time) pixels. Default: chosen from the image's noise.
    steps : int, optional
        Number of steps, at least 1. Default: the fewest steps of at most 0.25 pixel^2.
    diffusivity : str, optional
        One of linear, hollmer, peronamalik, charbonnier, tukey, fab, tv, bfb, weickert.
        Default $diffusivity.
    contrast : float or 'auto', optional
        Contrast K in the image's value units per pixel, above 0: edges steeper than about K
        are kept, flatter ones smoothed. Default 'auto': chosen from the image's noise.
    contrast2 : float, optional
        fab only: its second contrast, above 0. Default: half `contrast`; above `contrast`
        fab sharpens by backward diffusion.
    sigma : float, optional
        Presmoothing scale in pixels, at least 0, before the gradients are taken.
        Default $sigma.
    coupling : {'independent', 'average', 'norm'}, optional
        Colour only: how the channels share their diffusivity. Default $coupling.
    channel_axis : int, optional
        The axis of the 3 colour channels (negative counts from the end); None for grey.
    threads : int, optional
        Number of threads, at least 1; the result does not depend on it. Default:
        NLDIFF_THREADS, OMP_NUM_THREADS or the CPUs the process may use.

    Returns
    -------
    numpy.ndarray
        The smoothed image, float64, of the image's shape.

    Raises
    ------
    TypeError
        For an image of other than integers or real numbers, or a parameter of the wrong type.
    ValueError
        For an image of the wrong shape, with values that are not finite, or a parameter out
        of its range or a name out of the vocabulary.
    KeyboardInterrupt
        On Ctrl-C, between two steps.

    Warns
    -----
    RuntimeWarning
        With the command line's warnings, and when the filter broke down (its result is
        returned all the same).

    Examples
    --------
    >>> import numpy as np
    >>> import nldiff
    >>> rng = np.random.default_rng(0)
    >>> noisy = np.where(np.arange(64) < 32, 50.0, 200.0) + rng.normal(0, 10, (64, 64))
    >>> smoothed = nldiff.smooth(noisy, time=4, contrast=20)
    >>> smoothed.shape, smoothed.dtype
    ((64, 64), dtype('float64'))
    >>> bool(np.std(smoothed[:, :28]) < np.std(noisy[:, :28]) / 2)
    True
    """
    options = [
        ("time", None if time is None else _real(time, "time")),
        ("steps", None if steps is None else _integer(steps, "steps")),
        ("diffusivity", _name(diffusivity, "diffusivity")),
        ("contrast", _contrast(contrast, "contrast")),
        ("contrast2", None if contrast2 is None else _real(contrast2, "contrast2")),
        ("sigma", _real(sigma, "sigma")),
        ("coupling", _name(coupling, "coupling")),
        ("threads", None if threads is None else _integer(threads, "threads")),
    ]
    return _run("smooth", options, image, channel_axis)


@_with_defaults
def enhance(
    image,
    *,
    time=None,
    steps=None,
    diffusivity=_DEFAULTS["diffusivity"],
    along=_DEFAULTS["along"],
    contrast="auto",
    contrast_along="auto",
    contrast2=None,
    contrast_along2=None,
    sigma=_DEFAULTS["sigma"],
    rho=_DEFAULTS["rho"],
    threads=None,
):
    """Smooth a 2D grey image by anisotropic diffusion along its structures.

    The diffusion tensor follows the structure tensor: it smooths along edges and lines and
    closes gaps in them. The same as ``nldiff enhance`` on the image stored as a float TIFF.

    Parameters
    ----------
    image : array_like
        A 2D (rows, columns) array of integers or real numbers, read as float64 and never
        changed.
    time : float, optional
        Total diffusion time in pixel^2, at least 0. Default: chosen from the image's noise.
    steps : int, optional
        Number of steps, at least 1. Default: the fewest steps of at most 0.05 pixel^2.
    diffusivity : str, optional
        The diffusivity across structures (see `smooth`). Default $diffusivity.
    along : str, optional
        The diffusivity along structures. Default $along.
    contrast : float or 'auto', optional
        Contrast of `diffusivity` in value units per pixel, above 0, or 'auto' (the default).
    contrast_along : float or 'auto', optional
        Contrast of `along`, above 0, or 'auto' (the default): the contrast across.
    contrast2, contrast_along2 : float, optional
        fab only: the second contrast of `diffusivity` and of `along`. Default: half the first.
    sigma : float, optional
        Presmoothing scale in pixels, at least 0. Default $sigma.
    rho : float, optional
        Structure scale in pixels, at least 0: the window of the structure tensor.
        Default $rho.
    threads : int, optional
        Number of threads, at least 1; the result does not depend on it. Default:
        NLDIFF_THREADS, OMP_NUM_THREADS or the CPUs the process may use.

    Returns
    -------
    numpy.ndarray
        The filtered image, float64, of the image's shape.

    Raises
    ------
    TypeError
        For an image of other than integers or real numbers, or a parameter of the wrong type.
    ValueError
        For an image that is not 2D grey, with values that are not finite, or a parameter out
        of its range or a name out of the vocabulary.
    KeyboardInterrupt
        On Ctrl-C, between two steps.

    Warns
    -----
    RuntimeWarning
        With the command line's warnings, and when the filter broke down (its result is
        returned all the same).

    Examples
    --------
    >>> import numpy as np
    >>> import nldiff
    >>> stripes = 100.0 * (np.arange(48) // 4 % 2) + np.zeros((48, 1))
    >>> stripes[20:24, :] = 50.0  # a gap across the stripes
    >>> enhanced = nldiff.enhance(stripes, time=2, contrast=10)
    >>> enhanced.shape
    (48, 48)
    """
    options = [
        ("time", None if time is None else _real(time, "time")),
        ("steps", None if steps is None else _integer(steps, "steps")),
        ("diffusivity", _name(diffusivity, "diffusivity")),
        ("along", _name(along, "along")),
        ("contrast", _contrast(contrast, "contrast")),
        ("contrast-along", _contrast(contrast_along, "contrast_along")),
        ("contrast2", None if contrast2 is None else _real(contrast2, "contrast2")),
        (
            "contrast-along2",
            None if contrast_along2 is None else _real(contrast_along2, "contrast_along2"),
        ),
        ("sigma", _real(sigma, "sigma")),
        ("rho", _real(rho, "rho")),
        ("threads", None if threads is None else _integer(threads, "threads")),
    ]
    return _run("enhance", options, image)


def blur(image, sigma, *, channel_axis=None, threads=None):
    """Blur an image by the linear presmoothing alone.

    One implicit linear diffusion step of time sigma^2/2, close to a Gaussian of `sigma`
    pixels. The same as ``nldiff blur`` on the image stored as a float TIFF.

    Parameters
    ----------
    image : array_like
        A 2D (rows, columns) or 3D (planes, rows, columns) array of integers or real numbers;
        with `channel_axis`, a colour image of 3 channels. Read as float64, never changed.
    sigma : float
        Scale of the blur in pixels, at least 0.
    channel_axis : int, optional
        The axis of the 3 colour channels (negative counts from the end); None for grey.
    threads : int, optional
        Number of threads, at least 1; the result does not depend on it. Default:
        NLDIFF_THREADS, OMP_NUM_THREADS or the CPUs the process may use.

    Returns
    -------
    numpy.ndarray
        The blurred image, float64, of the image's shape.

    Raises
    ------
    TypeError
        For an image of other than integers or real numbers, or a parameter of the wrong type.
    ValueError
        For an image of the wrong shape, with values that are not finite, or a parameter out
        of its range.

    Examples
    --------
    >>> import numpy as np
    >>> import nldiff
    >>> spike = np.zeros((9, 9))
    >>> spike[4, 4] = 81.0
    >>> blurred = nldiff.blur(spike, 1.0)
    >>> round(float(blurred.sum()), 6)
    81.0
    >>> bool(blurred[4, 4] < 81.0 and blurred[4, 5] > 0.0)
    True
    """
    options = [
        ("sigma", _real(sigma, "sigma")),
        ("threads", None if threads is None else _integer(threads, "threads")),
    ]
    return _run("blur", options, image, channel_axis)
