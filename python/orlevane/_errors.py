"""The exceptions: one class for each way a file or an array can fail."""

from __future__ import annotations

import errno
import os
from typing import Dict, Optional, Type, Union

__all__ = [
    "Error", "TruncatedError", "NotBmpError", "BadHeaderError", "BadDataError",
    "UnsupportedError", "TooLargeError", "TooManyColoursError", "WriteFailedError",
]


class Error(ValueError):
    """A file Orlevane does not read, or a picture it cannot write. `status` is the
    library's short name of the failure ("truncated", "bad header", ...); the message
    is its reason."""

    status: str = "error"

    def __init__(self, message: str, status: Optional[str] = None) -> None:
        super().__init__(message)
        if status is not None:
            self.status = status


class TruncatedError(Error):
    """Headers, palette or pixels reach past the end of the bytes."""

    status = "truncated"


class NotBmpError(Error):
    """Not a BMP, DIB, icon or cursor file."""

    status = "not a BMP file"


class BadHeaderError(Error):
    """The headers contradict themselves or the format."""

    status = "bad header"


class BadDataError(Error):
    """Compressed pixel data that breaks its format's rules."""

    status = "bad data"


class UnsupportedError(Error):
    """A valid file, or a request, of a kind this build does not handle."""

    status = "unsupported"


class TooLargeError(Error):
    """More pixels than accepted (max_pixels), or a file over 4 GiB to write."""

    status = "too large"


class TooManyColoursError(Error):
    """A palette kind asked for a picture of more colours than it holds."""

    status = "too many colours"


class WriteFailedError(Error):
    """The file cannot be made or written."""

    status = "write failed"


# The library's statuses (orl_bmp_status), by value.
_CANNOT_OPEN, _OUT_OF_MEMORY = 1, 8
_CLASSES: Dict[int, Type[Error]] = {
    2: TruncatedError,
    3: NotBmpError,
    4: BadHeaderError,
    5: BadDataError,
    6: UnsupportedError,
    7: TooLargeError,
    11: TooManyColoursError,
    12: WriteFailedError,
}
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


for _cls in (Error, TruncatedError, NotBmpError, BadHeaderError, BadDataError, UnsupportedError,
             TooLargeError, TooManyColoursError, WriteFailedError):
    _cls.__module__ = "orlevane"
