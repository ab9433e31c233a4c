"""Reading: read(), info() and open(), over a path, a bytes-like object or a binary
file object."""

from __future__ import annotations

import collections
import operator
import os
import threading
from typing import IO, Any, Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _native
from ._errors import Error
from ._info import Info

__all__ = ["read", "info", "open", "Picture", "Source"]

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes], Any]

_ALPHA = {"opaque": 0, "straight": 1, "premultiplied": 2}
_COLOUR = {"srgb": 0, "as-stored": 1}
_FORMATS = ("RGBA8", "BGRA8", "RGB8", "BGR8", "GREY8", "RGBA16", "INDEX8")


def _choice(name: str, value: Any, choices: Any) -> Any:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if value not in choices:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, choices))}, not {value!r}")
    return value


def _integer(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {number}")
    return number


def _decode_arguments(format: Any, alpha: Any, image: Any, threads: Any, max_pixels: Any,
                      colour: Any) -> tuple:
    """The native arguments of a decode, or TypeError/ValueError for a bad one."""
    _choice("format", format, _FORMATS)
    _choice("alpha", alpha, _ALPHA)
    _choice("colour", colour, _COLOUR)
    image = _integer("image", image, -1, 2**31 - 1)
    threads = _integer("threads", threads, 0, 2**32 - 1)
    max_pixels = _integer("max_pixels", max_pixels, 0, 2**64 - 1)
    return (_native.FORMATS[format], _ALPHA[alpha], image, threads, max_pixels, _native.COLOURS[colour])


def _path(source: Any) -> bytes:
    """A path as the system's open takes it; a NUL would cut it short there."""
    name = os.fsencode(source)
    if b"\0" in name:
        raise ValueError("embedded null byte in the path")
    return name


def _opener(source: Any) -> tuple:
    """How to open `source`: (kind, what the native decoder takes)."""
    if isinstance(source, (str, os.PathLike)):
        return (_native.Kind.PATH, _path(source))
    try:
        memoryview(source).release()
    except TypeError:
        pass
    else:
        return (_native.Kind.BUFFER, source)
    if callable(getattr(source, "readinto", None)) or callable(getattr(source, "read", None)):
        return (_native.Kind.STREAM, source)
    raise TypeError("source must be a path, a bytes-like object or a binary file object, not "
                    f"{type(source).__name__}")


def read(source: Source, *, format: str = "RGBA8", alpha: str = "straight", image: int = -1,
         threads: int = 1, max_pixels: int = 2**28, colour: str = "srgb") -> np.ndarray:
    """Decodes a BMP, DIB, icon, cursor or animated cursor into a new array, top row first.

    The shape is (height, width, 4) for RGBA8 and BGRA8, (height, width, 3) for RGB8
    and BGR8 and (height, width) for GREY8 and INDEX8 (the palette indices as stored,
    for palette kinds only: Picture.palette gives their colours); the dtype is uint8,
    uint16 for RGBA16. `image` picks an entry of an icon or cursor (-1: the largest),
    or a step of an animated cursor (-1: step 0); `threads` 0 uses every core.
    `colour` "srgb" takes the pixels through an embedded profile to sRGB, "as-stored"
    gives the file's values. The decode runs with the GIL released.
    """
    arguments = _decode_arguments(format, alpha, image, threads, max_pixels, colour)
    return _native.Decoder(*_opener(source)).decode(*arguments)


def info(source: Source, *, image: int = -1) -> Info:
    """Reads the headers of a file (of entry `image` of an icon or cursor) and nothing
    more."""
    index = _integer("image", image, -1, 2**31 - 1)
    return Info._from_native(_native.Decoder(*_opener(source)).info(index))


class Picture:
    """An opened file: its description, its entries, and decodes of it.

    A path or a bytes-like object can be decoded any number of times; a file object
    is read forward once, and decoded again only when it can seek back.
    """

    def __init__(self, source: Source) -> None:
        self._kind, self._source = _opener(source)
        self._start: Optional[int] = None
        if self._kind == _native.Kind.STREAM:
            try:
                if source.seekable():
                    self._start = source.tell()
            except (AttributeError, OSError, ValueError):
                self._start = None
        self._decoder = _native.Decoder(self._kind, self._source)
        self._decoded = False
        self._info: Optional[Info] = None
        self._images: Optional[List[Info]] = None
        self._palette: Optional[np.ndarray] = None
        self._profile: Optional[bytes] = None
        self._profile_read = False

    @property
    def info(self) -> Info:
        """The picture decoded by default (an icon's largest entry)."""
        if self._info is None:
            self._info = Info._from_native(self._decoder.info(-1))
        return self._info

    @property
    def images(self) -> List[Info]:
        """Every entry of an icon or cursor; the picture alone for a BMP or DIB."""
        if self._images is None:
            count = self.info.images
            self._images = [Info._from_native(self._decoder.info(i)) for i in range(count)]
        return list(self._images)

    @property
    def palette(self) -> np.ndarray:
        """The palette of the picture decoded by default (an icon's largest entry), as
        stored, no profile applied: (entries, 4) uint8, red, green, blue, 255, the
        entries the decoder uses in file order; (0, 4) for kinds without a palette.
        INDEX8 decodes index it."""
        if self._palette is None:
            self._palette = self._fresh().palette()
        return self._palette.copy()

    @property
    def profile(self) -> Optional[bytes]:
        """The embedded ICC profile's bytes as stored (colour space "MBED") of the
        picture decoded by default, or None. Ask before decoding a file object that
        cannot seek: the profile often follows the pixels, and is read forward to."""
        if not self._profile_read:
            self._profile = self._fresh().profile()
            self._profile_read = True
        return self._profile

    def rows(self, *, format: str = "RGBA8", alpha: str = "straight", image: int = -1,
             max_pixels: int = 2**28, colour: str = "srgb") -> Iterator[Tuple[int, np.ndarray]]:
        """Decodes row by row, without an array of the picture's size: an iterator of
        (y, row) pairs, `y` the row's index from the top (0 the top row) and `row` a new
        array of the row's pixels, (width, channels) or (width,) as read() shapes them.
        The rows come in the file's order: bottom row first unless `info.top_down`.
        The rows are read()'s, but for an uncompressed 32-bit picture (not an icon's
        entry) with alpha kept: the rows before the first one whose fourth bytes are not
        all 0 come opaque. Decoding runs on a thread of its own, a few rows ahead of the
        loop; leaving the loop early stops it. This counts as the Picture's decode."""
        arguments = _decode_arguments(format, alpha, image, 1, max_pixels, colour)
        return _rows(self._take(), arguments)

    def decode(self, *, format: str = "RGBA8", alpha: str = "straight", image: int = -1,
               threads: int = 1, max_pixels: int = 2**28, colour: str = "srgb") -> np.ndarray:
        """As read(), on this file."""
        arguments = _decode_arguments(format, alpha, image, threads, max_pixels, colour)
        return self._take().decode(*arguments)

    def _take(self) -> Any:
        """The decoder for a decode: the one opened unless it decoded already."""
        if self._decoded:
            self._reopen()
        self._decoded = True
        return self._decoder

    def _fresh(self) -> Any:
        """A decoder whose last decode named no entry: the one opened before its decode,
        else a new one where the source can be read again. A file object that cannot
        seek keeps its decoder."""
        if self._decoded and (self._kind != _native.Kind.STREAM or self._start is not None):
            self._reopen()
            self._decoded = False
        return self._decoder

    def _reopen(self) -> None:
        if self._kind == _native.Kind.STREAM:
            if self._start is None:
                raise Error("a file object that cannot seek is decoded once", "invalid argument")
            self._source.seek(self._start)
        self._decoder = _native.Decoder(self._kind, self._source)

    def close(self) -> None:
        """Lets go of the source (a bytes-like object is no longer held)."""
        self._decoder = None  # type: ignore[assignment]
        self._source = None

    def __enter__(self) -> "Picture":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<orlevane.Picture {self.info.width} x {self.info.height} {self.info.kind}>"


def open(source: Source) -> Picture:
    """Opens a file for its description, its entries and its decodes; reads nothing
    until asked."""
    return Picture(source)


class _Handoff:
    """Rows from the decoding thread to the loop: at most `depth` waiting."""

    def __init__(self, depth: int) -> None:
        self._items: Any = collections.deque()
        self._depth = depth
        self._changed = threading.Condition()
        self.closed = False

    def put(self, item: Any) -> bool:
        """Waits for room; False when the loop has gone."""
        with self._changed:
            while len(self._items) >= self._depth and not self.closed:
                self._changed.wait()
            if self.closed:
                return False
            self._items.append(item)
            self._changed.notify_all()
            return True

    def get(self) -> Any:
        with self._changed:
            while not self._items:
                self._changed.wait()
            item = self._items.popleft()
            self._changed.notify_all()
            return item

    def close(self) -> None:
        with self._changed:
            self.closed = True
            self._changed.notify_all()


_ROW, _END, _FAILED = range(3)


def _rows(decoder: Any, arguments: tuple) -> Iterator[Tuple[int, np.ndarray]]:
    handoff = _Handoff(16)

    def give(y: int, row: np.ndarray) -> bool:
        return not handoff.put((_ROW, (y, row)))  # true: stop

    def run() -> None:
        try:
            decoder.decode_rows(*arguments, give)
        except BaseException as e:  # raised again, as it is, in the loop
            handoff.put((_FAILED, e))
        else:
            handoff.put((_END, None))

    worker = threading.Thread(target=run, name="orlevane rows", daemon=True)
    worker.start()
    try:
        while True:
            what, value = handoff.get()
            if what == _ROW:
                yield value
            elif what == _FAILED:
                raise value
            else:
                return
    finally:
        handoff.close()
        worker.join()
