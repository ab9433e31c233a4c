"""Writing: write() of an array to a path or a binary file object."""

from __future__ import annotations

import functools
import os
from numbers import Real
from typing import IO, Any, Optional, Sequence, Tuple, Union

import numpy as np

from . import _native
from ._errors import WriteFailedError
from ._read import _path

__all__ = ["write", "write_icon"]

_METRES_PER_INCH = 0.0254
Dpi = Union[None, float, Tuple[float, float]]


def _format_of(array: np.ndarray) -> str:
    """The C interface's pixel format of an array, or TypeError/ValueError."""
    shape, dtype = array.shape, array.dtype
    bits = dtype.itemsize * 8 if dtype.kind == "u" else 0
    if bits == 8 and len(shape) == 2:
        return "GREY8"
    if bits == 8 and len(shape) == 3 and shape[2] in (3, 4):
        return "RGB8" if shape[2] == 3 else "RGBA8"
    if bits == 16 and len(shape) == 3 and shape[2] == 4:
        return "RGBA16"
    if bits not in (8, 16):
        raise TypeError(f"the array must be uint8 (or uint16 RGBA), not {dtype}")
    raise ValueError("the array must be (h, w) or (h, w, 3) or (h, w, 4) uint8, or (h, w, 4) uint16; "
                     f"not {shape} {dtype}")


def _packed(array: np.ndarray) -> np.ndarray:
    """The array itself when the C interface can take its rows at their stride
    (pixels packed, rows at least a row apart, either way), else a packed copy."""
    item = array.itemsize
    channels = array.shape[2] if array.ndim == 3 else 1
    height, width = array.shape[:2]
    row = width * channels * item
    packed_pixels = (width <= 1 or array.strides[1] == channels * item) and (
        array.ndim == 2 or channels == 1 or array.strides[2] == item)
    rows_apart = height <= 1 or abs(array.strides[0]) >= row
    if packed_pixels and rows_apart and array.dtype.isnative:
        if width <= 1 or height <= 1:
            return np.ascontiguousarray(array)
        return array
    return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))


def _pixels_per_metre(dpi: Dpi) -> Tuple[int, int]:
    if dpi is None:
        return (2835, 2835)
    pair = (dpi, dpi) if isinstance(dpi, Real) else tuple(dpi)
    if len(pair) != 2 or not all(isinstance(v, Real) and not isinstance(v, bool) for v in pair):
        raise TypeError("dpi must be a number or a pair of numbers")
    values = []
    for v in pair:
        ppm = round(float(v) / _METRES_PER_INCH)
        if not 0 <= ppm <= 2**31 - 1:
            raise ValueError(f"dpi {v} is out of range")
        values.append(ppm)
    return (values[0], values[1])


def write(target: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]], array: Any, *,
          kind: str = "auto", top_down: bool = False, dpi: Dpi = None,
          icc_profile: Optional[bytes] = None) -> None:
    """Writes an array as a BMP file: (h, w, 3) or (h, w, 4) uint8, (h, w, 4) uint16, or
    (h, w) uint8 as grey, top row first. `kind` "auto" writes the smallest file that
    keeps the picture exactly. A path is written to a temporary file renamed into place."""
    if not isinstance(array, np.ndarray):
        raise TypeError(f"array must be a numpy.ndarray, not {type(array).__name__}")
    fmt = _format_of(array)
    if not isinstance(kind, str):
        raise TypeError(f"kind must be a str, not {type(kind).__name__}")
    if kind not in _native.KINDS:
        raise ValueError(f"kind must be one of {', '.join(map(repr, _native.KINDS))}, not {kind!r}")
    if not isinstance(top_down, bool):
        raise TypeError("top_down must be a bool")
    if top_down and kind in ("rle4", "rle8"):
        raise ValueError(f"a {kind} file is stored bottom-up: top_down=True is not possible")
    x_ppm, y_ppm = _pixels_per_metre(dpi)
    if icc_profile is not None:
        if not isinstance(icc_profile, (bytes, bytearray, memoryview)):
            raise TypeError("icc_profile must be bytes or None")
        icc_profile = bytes(icc_profile)
        if len(icc_profile) >= 2**32:
            raise ValueError("icc_profile must be under 4 GiB")
        if not icc_profile:
            icc_profile = None
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise ValueError(f"the picture is empty: {array.shape[1]} x {array.shape[0]} pixels")
    if array.shape[0] >= 2**31 or array.shape[1] >= 2**31:
        raise ValueError("the picture's width and height must be under 2**31")
    path: Optional[bytes] = None
    if isinstance(target, (str, os.PathLike)):
        path = _path(target)
    elif not callable(getattr(target, "write", None)):
        raise TypeError(f"target must be a path or a writable binary file object, not {type(target).__name__}")
    pixels = _packed(array)
    # A file object takes the file piece by piece, as the encoder makes it.
    write_piece = None if path is not None else functools.partial(_write_all, target)
    _native.encode(path, pixels, _native.FORMATS[fmt], _native.KINDS[kind], top_down, x_ppm, y_ppm, icc_profile,
                   write_piece)


def _sequence(name: str, value: Any, count: int) -> list:
    if isinstance(value, (str, bytes)) or not isinstance(value, Sequence):
        raise TypeError(f"{name} must be a sequence, one item an array, not {type(value).__name__}")
    if len(value) != count:
        raise ValueError(f"{name} has {len(value)} items for {count} arrays")
    return list(value)


def write_icon(target: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]], arrays: Any, *,
               cursor: bool = False, hotspots: Optional[Sequence[Tuple[int, int]]] = None,
               kinds: Optional[Sequence[str]] = None) -> None:
    """Writes arrays as the entries of an icon (.ico) or, with `cursor`, a cursor
    (.cur), in the order given: each (h, w, 3) or (h, w, 4) uint8, (h, w, 4) uint16 or
    (h, w) uint8 grey, top row first, 1 to 65535 pixels a side. `kinds` gives each
    entry's kind: "auto" (PNG for a side of 256 or more, else BMP), "bmp" (32-bit BGRA
    and its AND mask) or "png". `hotspots` gives a cursor's (x, y) for each entry,
    inside it (default (0, 0)). A path is written to a temporary file renamed into
    place."""
    if isinstance(arrays, np.ndarray) or not isinstance(arrays, Sequence):
        raise TypeError("arrays must be a sequence of numpy.ndarray, one an entry")
    arrays = list(arrays)
    if not 1 <= len(arrays) <= 65535:
        raise ValueError(f"an icon holds 1 to 65535 entries, not {len(arrays)}")
    if not isinstance(cursor, bool):
        raise TypeError("cursor must be a bool")
    if hotspots is not None and not cursor:
        raise ValueError("hotspots are a cursor's: give cursor=True")
    kinds = ["auto"] * len(arrays) if kinds is None else _sequence("kinds", kinds, len(arrays))
    spots = [(0, 0)] * len(arrays) if hotspots is None else _sequence("hotspots", hotspots, len(arrays))
    formats, packed, points = [], [], []
    for i, (array, kind, spot) in enumerate(zip(arrays, kinds, spots)):
        if not isinstance(array, np.ndarray):
            raise TypeError(f"entry {i} must be a numpy.ndarray, not {type(array).__name__}")
        formats.append(_native.FORMATS[_format_of(array)])
        height, width = array.shape[:2]
        if not (1 <= width <= 65535 and 1 <= height <= 65535):
            raise ValueError(f"entry {i} is {width} x {height} pixels; an entry has 1 to 65535 a side")
        if not isinstance(kind, str) or kind not in _native.ENTRY_KINDS:
            raise ValueError(f"kinds[{i}] must be one of {', '.join(map(repr, _native.ENTRY_KINDS))}, not {kind!r}")
        if (not isinstance(spot, Sequence) or len(spot) != 2
                or not all(isinstance(v, int) and not isinstance(v, bool) for v in spot)):
            raise TypeError(f"hotspots[{i}] must be a pair of ints, not {spot!r}")
        if cursor and not (0 <= spot[0] < width and 0 <= spot[1] < height):
            raise ValueError(f"hotspots[{i}] {tuple(spot)} lies outside its {width} x {height} pixels")
        packed.append(_packed(array))
        points.append((int(spot[0]), int(spot[1])))
    path: Optional[bytes] = None
    if isinstance(target, (str, os.PathLike)):
        path = _path(target)
    elif not callable(getattr(target, "write", None)):
        raise TypeError(f"target must be a path or a writable binary file object, not {type(target).__name__}")
    try:
        block = _native.encode_icon(path, packed, formats, [_native.ENTRY_KINDS[k] for k in kinds], points, cursor)
    except WriteFailedError as e:
        if path is None:
            raise
        raise WriteFailedError(f"cannot write {os.fsdecode(path)}") from e  # the icon encoder gives no reason
    if path is None:
        _write_all(target, block)


def _write_all(target: Any, block: bytes) -> None:
    view = memoryview(block)
    while view:
        count = target.write(view)
        if count is None:  # a writer that gives no count has taken it all
            return
        if not isinstance(count, int) or not 0 < count <= len(view):
            raise WriteFailedError(f"the file object's write took {count!r} of {len(view)} bytes")
        view = view[count:]
