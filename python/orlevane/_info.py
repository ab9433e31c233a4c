"""The description of a picture, as the file's headers give it."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, Tuple

__all__ = ["Info"]

_METRES_PER_INCH = 0.0254


def _tag(value: int) -> str:
    """A colour space as its four characters ("sRGB", "MBED"), or its number."""
    if value == 0:
        return "0"
    text = value.to_bytes(4, "big").decode("latin-1")
    return repr(text) if text.isprintable() else hex(value)


@dataclass(frozen=True)
class Info:
    """One picture of a file: a BMP or DIB, one entry of an icon or cursor, or one step
    of an animated cursor (its frame's largest entry).

    `dpi` is the header's pixels per metre as dots per inch; `colour_space`,
    `intent` and `compression` are the header's values as stored; `masks` are red,
    green, blue and alpha in effect (0 where the kind has none); `container` is
    "bmp", "dib", "ico", "cur" or "ani" and `images` the number of entries in it (an
    animated cursor's steps); `delay_ms` is an animated cursor's step's display time,
    0 for every other file.
    """

    width: int
    height: int
    top_down: bool
    header_size: int
    bit_count: int
    compression: int
    kind: str
    palette_entries: int
    masks: Tuple[int, int, int, int]
    has_alpha: bool
    dpi: Tuple[float, float]
    colour_space: int
    intent: int
    profile_size: int
    data_offset: int
    data_size: int
    container: str
    images: int
    hotspot: Tuple[int, int]
    delay_ms: int = 0

    @classmethod
    def _from_native(cls, fields: Dict[str, Any]) -> "Info":
        fields = dict(fields)
        x = fields.pop("x_pixels_per_metre")
        y = fields.pop("y_pixels_per_metre")
        fields["dpi"] = (x * _METRES_PER_INCH, y * _METRES_PER_INCH)
        return cls(**fields)

    def __repr__(self) -> str:
        masks = ", ".join(f"0x{m:08X}" for m in self.masks)
        parts = [
            f"{self.width} x {self.height}",
            f"kind={self.kind!r}",
            f"container={self.container!r}",
            f"bit_count={self.bit_count}",
            f"compression={self.compression}",
            f"header_size={self.header_size}",
            f"top_down={self.top_down}",
            f"palette_entries={self.palette_entries}",
            f"masks=({masks})",
            f"has_alpha={self.has_alpha}",
            f"dpi=({self.dpi[0]:.2f}, {self.dpi[1]:.2f})",
            f"colour_space={_tag(self.colour_space)}",
            f"intent={self.intent}",
            f"profile_size={self.profile_size}",
            f"data_offset={self.data_offset}",
            f"data_size={self.data_size}",
            f"images={self.images}",
            f"hotspot={self.hotspot}",
            f"delay_ms={self.delay_ms}",
        ]
        return f"Info({', '.join(parts)})"
