"""Orlevane for Python: BMP, DIB, icon and cursor files into NumPy arrays and back.

    pixels = orlevane.read("picture.bmp")            # (h, w, 4) uint8, top row first
    orlevane.write("copy.bmp", pixels)                # the smallest exact file
    orlevane.write_icon("app.ico", [small, large])    # one entry an array
    orlevane.pillow.register()                        # Image.open through Orlevane
"""

from ._errors import (BadDataError, BadHeaderError, Error, NotBmpError, TooLargeError,
                      TooManyColoursError, TruncatedError, UnsupportedError, WriteFailedError)
from ._info import Info
from ._read import Picture, info, open, read
from ._write import write, write_icon

__version__ = "1.0.0"

__all__ = [
    "read", "info", "write", "write_icon", "open", "Info", "Picture",
    "Error", "TruncatedError", "NotBmpError", "BadHeaderError", "BadDataError",
    "UnsupportedError", "TooLargeError", "TooManyColoursError", "WriteFailedError",
]


def __getattr__(name: str):
    # orlevane.pillow imports Pillow: only when it is asked for.
    if name == "pillow":
        import importlib
        return importlib.import_module(".pillow", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
