from typing import Literal, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Diffusivity = Literal[
    "linear", "hollmer", "peronamalik", "charbonnier", "tukey", "fab", "tv", "bfb", "weickert"
]
_Contrast = Union[float, Literal["auto"]]

def smooth(
    image: npt.ArrayLike,
    *,
    time: Optional[float] = ...,
    steps: Optional[int] = ...,
    diffusivity: _Diffusivity = ...,
    contrast: _Contrast = ...,
    contrast2: Optional[float] = ...,
    sigma: float = ...,
    coupling: Literal["independent", "average", "norm"] = ...,
    channel_axis: Optional[int] = ...,
    threads: Optional[int] = ...,
) -> npt.NDArray[np.float64]: ...
def enhance(
    image: npt.ArrayLike,
    *,
    time: Optional[float] = ...,
    steps: Optional[int] = ...,
    diffusivity: _Diffusivity = ...,
    along: _Diffusivity = ...,
    contrast: _Contrast = ...,
    contrast_along: _Contrast = ...,
    contrast2: Optional[float] = ...,
    contrast_along2: Optional[float] = ...,
    sigma: float = ...,
    rho: float = ...,
    threads: Optional[int] = ...,
) -> npt.NDArray[np.float64]: ...
def blur(
    image: npt.ArrayLike,
    sigma: float,
    *,
    channel_axis: Optional[int] = ...,
    threads: Optional[int] = ...,
) -> npt.NDArray[np.float64]: ...
