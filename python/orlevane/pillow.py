"""A Pillow plugin: Image.open reads BMP, DIB, icon, cursor and animated cursor files
through Orlevane.

    import orlevane.pillow
    orlevane.pillow.register()
    image = Image.open("picture.bmp")   # reads the headers only
    image.load()                         # decodes

Every other format stays Pillow's, and so does saving (orlevane.write is the writer).
An image has mode "RGBA" where its file can carry alpha (icons and cursors always);
a BMP or DIB of palette indices without alpha is "L" when every entry of its palette is
a grey, else "P" with the file's palette; every other file is "RGB". `info["dpi"]` is
the header's resolution. A BMP or DIB with an embedded ICC profile has its bytes in
`info["icc_profile"]` and its colours as stored (as Pillow keeps a profile beside the
pixels it describes), else its colours are sRGB. An icon or cursor opens on
its largest entry (as Pillow's own reader does); `n_frames` counts its entries and
`seek(n)` picks entry n, `tell()` says which one is open. An animated cursor opens on
its first step; `n_frames` counts its steps, each with its `info["duration"]` in ms.
"""

from __future__ import annotations

import io
from typing import Any

import numpy as np
from PIL import Image, ImageFile, ImagePalette

from ._errors import Error
from ._info import Info
from ._read import Picture

__all__ = ["register", "OrlevaneImageFile"]

_FORMATS = {"bmp": "BMP", "dib": "DIB", "ico": "ICO", "cur": "CUR", "ani": "ANI"}
_HEADER_SIZES = (12, 16, 40, 52, 56, 64, 108, 124)
# The kinds whose pixels are palette indices (INDEX8 decodes them).
_INDEXED = ("pal1", "pal2", "pal4", "pal8", "rle4", "rle8", "huffman1d")
_DECODE_FORMATS = {"RGBA": "RGBA8", "RGB": "RGBA8", "P": "INDEX8", "L": "GREY8"}


def _bmp_accept(prefix: bytes) -> bool:
    return prefix[:2] == b"BM"


def _dib_accept(prefix: bytes) -> bool:
    return len(prefix) >= 4 and int.from_bytes(prefix[:4], "little") in _HEADER_SIZES


def _ico_accept(prefix: bytes) -> bool:
    return prefix[:4] == b"\0\0\1\0"


def _cur_accept(prefix: bytes) -> bool:
    return prefix[:4] == b"\0\0\2\0"


def _ani_accept(prefix: bytes) -> bool:
    return prefix[:4] == b"RIFF" and prefix[8:12] == b"ACON"


def _largest(picture: Picture, count: int) -> int:
    """The entry decoded by default: most pixels, then most bits a pixel, the first
    at a tie, of those whose headers can be read."""
    best, key = 0, (-1, -1)
    for index in range(count):
        try:
            entry = Info._from_native(picture._decoder.info(index))
        except Error:
            continue
        if (entry.width * entry.height, entry.bit_count) > key:
            best, key = index, (entry.width * entry.height, entry.bit_count)
    return best


class OrlevaneImageFile(ImageFile.ImageFile):
    format = "BMP"
    format_description = "BMP, DIB, icon, cursor or animated cursor (Orlevane)"

    def _open(self) -> None:
        try:
            self._picture = Picture(self._source())
            first = self._picture.info
        except Error as e:
            raise SyntaxError(str(e)) from e
        self.format = _FORMATS.get(first.container, "BMP")
        self._n_frames = first.images
        self._animated = first.container == "ani"
        many = first.images > 1 and not self._animated
        self._frame = _largest(self._picture, first.images) if many else 0
        self._describe(first)

    def _source(self) -> Any:
        """The fastest way to the file's bytes: its name when Pillow opened it by name,
        a BytesIO's own buffer, else the file object, read forward."""
        if self.filename and isinstance(self.filename, (str, bytes)):
            return self.filename
        if isinstance(self.fp, io.BytesIO) and self.fp.tell() == 0:
            return self.fp.getbuffer()
        return self.fp

    def _describe(self, entry: Info) -> None:
        bmp = entry.container in ("bmp", "dib")
        self._colour = "srgb"
        if bmp and entry.profile_size > 0:
            try:
                profile = self._picture.profile
            except Error:
                profile = None  # a profile that cannot be read: the decode goes without it
            if profile:
                self.info["icc_profile"] = profile
                self._colour = "as-stored"
        self.palette = None
        if entry.has_alpha or not bmp:
            mode = "RGBA"
        elif entry.kind in _INDEXED:
            mode = self._palette_mode()
        else:
            mode = "RGB"
        if hasattr(self, "_mode"):
            self._mode = mode
        else:
            self.mode = mode
        self._size = (entry.width, entry.height)
        x, y = entry.dpi
        if x > 0 and y > 0:
            self.info["dpi"] = (x, y)
        if entry.container == "ani":
            self.info["duration"] = entry.delay_ms
        self.im = None
        self.tile = [("orlevane", (0, 0, entry.width, entry.height), 0, None)]

    def _palette_mode(self) -> str:
        """"L" for a palette of greys, else "P" with the palette (padded with black to
        256 entries, as the decoder takes an index past the palette)."""
        try:
            palette = self._picture.palette
        except Error:
            return "RGB"
        rgb = palette[:, :3]
        if len(rgb) and (rgb == rgb[:, :1]).all():
            return "L"
        table = np.zeros((256, 3), np.uint8)
        table[:len(rgb)] = rgb[:256]
        self.palette = ImagePalette.raw("RGB", table.tobytes())
        return "P"

    @property
    def n_frames(self) -> int:
        return self._n_frames

    @property
    def is_animated(self) -> bool:
        return self._animated and self._n_frames > 1

    def seek(self, frame: int) -> None:
        if not 0 <= frame < self._n_frames:
            raise EOFError("attempt to seek outside sequence")
        if frame == self._frame:
            return
        try:
            entry = Info._from_native(self._picture._decoder.info(frame))
        except Error as e:
            raise OSError(str(e)) from e
        self._frame = frame
        self._describe(entry)

    def tell(self) -> int:
        return self._frame

    def load(self) -> Any:
        if self.tile:
            image = self._frame if self._n_frames > 1 else -1
            try:
                pixels = self._picture.decode(format=_DECODE_FORMATS[self.mode],
                                              alpha="straight" if self.mode == "RGBA" else "opaque", image=image,
                                              colour=self._colour)
            except Error as e:
                raise OSError(str(e)) from e
            self.im = _image_of(pixels, self.mode, self.size)
            self.readonly = 1
            self.tile = []
            if self._n_frames <= 1:
                self._picture.close()
                if self._exclusive_fp and getattr(self, "_close_exclusive_fp_after_loading", True):
                    self.fp.close()
                    self.fp = None
        return Image.Image.load(self)


def _image_of(pixels: Any, mode: str, size: Any) -> Any:
    """Pillow's image of the decoded pixels (RGBA8, or one byte a pixel for "P" and
    "L"): the array itself where Pillow can map it (its "RGB" images are 4 bytes a
    pixel, the fourth 255, as the opaque decode gives them), else a copy. A mapped
    image is read-only: Pillow copies it before any change."""
    try:
        return Image.core.map_buffer(pixels, size, "raw", 0, (mode, 0, 1))
    except (AttributeError, TypeError, ValueError):
        core = Image.core.new(mode, size)
        decoder = Image._getdecoder(mode, "raw", {"RGBA": "RGBA", "RGB": "RGBX"}.get(mode, mode))
        decoder.setimage(core, (0, 0) + size)
        decoder.decode(pixels)
        decoder.cleanup()
        return core


_ACCEPT = {"BMP": _bmp_accept, "DIB": _dib_accept, "ICO": _ico_accept, "CUR": _cur_accept, "ANI": _ani_accept}


def register() -> None:
    """Makes Image.open read BMP, DIB, ICO, CUR and ANI files through Orlevane. Safe to
    call more than once."""
    Image.init()  # Pillow's own plugins first, so that none registers over this one later
    for name, accept in _ACCEPT.items():
        if name in Image.ID:
            Image.OPEN[name] = (OrlevaneImageFile, accept)
        else:
            Image.register_open(name, OrlevaneImageFile, accept)
    for extension, name in ((".bmp", "BMP"), (".dib", "DIB"), (".ico", "ICO"), (".cur", "CUR"), (".ani", "ANI")):
        Image.EXTENSION.setdefault(extension, name)
