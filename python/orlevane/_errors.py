"""The exceptions: one class for each way a file or an array can fail."""

from __future__ import annotations

import errno
import os
from typing import Any, Dict, Optional, Type, Union

__all__ = [
    "Error", "TruncatedError", "NotBmpError", "BadHeaderError", "BadDataError",
    "UnsupportedError", "TooLargeError", "TooManyColoursError", "WriteFailedError",
]


# The library's statuses (orl_bmp_status) that have a class, by value: each class
# below adds itself.
_CANNOT_OPEN, _OUT_OF_MEMORY = 1, 8
_CLASSES: Dict[int, Type["Error"]] = {}


class Error(ValueError):
    """A file Orlevane does not read, or a picture it cannot write. `status` is the
    library's short name of the failure ("truncated", "bad header", ...); the message
    is its reason."""

    status: str = "error"

    def __init__(self, message: str, status: Optional[str] = None) -> None:
        super().__init__(message)
        if status is not None:
            self.status = status

    # The package's subclasses name their status: the library's short name and value.
    # Other subclasses (a program's own) keep their base's.
    def __init_subclass__(cls, status: Optional[str] = None, value: Optional[int] = None, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        if status is not None and value is not None:
            cls.status = status
            cls.__module__ = "orlevane"
            _CLASSES[value] = cls


Error.__module__ = "orlevane"


class TruncatedError(Error, status="truncated", value=2):
    """Headers, palette or pixels reach past the end of the bytes."""


class NotBmpError(Error, status="not a BMP file", value=3):
    """Not a BMP, DIB, icon or cursor file."""


class BadHeaderError(Error, status="bad header", value=4):
    """The headers contradict themselves or the format."""


class BadDataError(Error, status="bad data", value=5):
    """Compressed pixel data that breaks its format's rules."""


class UnsupportedError(Error, status="unsupported", value=6):
    """A valid file, or a request, of a kind this build does not handle."""


class TooLargeError(Error, status="too large", value=7):
    """More pixels than accepted (max_pixels), or a file over 4 GiB to write."""


class TooManyColoursError(Error, status="too many colours", value=11):
    """A palette kind asked for a picture of more colours than it holds."""


class WriteFailedError(Error, status="write failed", value=12):
    """The file cannot be made or written."""


_NAMES = {1: "cannot open", 8: "out of memory", 9: "buffer too small", 10: "invalid argument", 13: "stopped"}


def error_for(status: int, message: str,
              filename: Union[str, bytes, None] = None) -> Exception:
    """The exception for a failed status of the library, with its reason."""
    cls = _CLASSES.get(status)
    name = cls.status if cls is not None else _NAMES.get(status, f"status {status}")
    text = message or name
    if status == _CANNOT_OPEN:
        if filename is None:
            return OSError(text)
        path = os.fsdecode(filename)
        if not os.path.lexists(path):
            return FileNotFoundError(errno.ENOENT, text, path)
        if os.path.isdir(path):
            return IsADirectoryError(errno.EISDIR, text, path)
        return OSError(errno.EIO, text, path)
    if status == _OUT_OF_MEMORY:
        return MemoryError(text)
    if cls is None:
        return Error(text, name)
    return cls(text)
