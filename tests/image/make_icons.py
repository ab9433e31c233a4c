#!/usr/bin/python3
"""Writes icons and cursors with Pillow and ImageMagick, and how each of them reads
every entry back, for the container tests.

    make_icons.py DIR

DIR gets the files and, for each entry N of each file F, F.N.pil.rgba and/or
F.N.im.rgba: the entry as Pillow and as ImageMagick decode it (8-bit RGBA, top row
first). DIR/manifest.txt lists one entry a line: file, index, width, height, reader.
"""
import struct
import subprocess
import sys
from io import BytesIO
from pathlib import Path

from PIL import Image, IcoImagePlugin


def picture(w, h):
    """Colours that differ in every channel; alpha 0 in blocks, 255 and partial elsewhere."""
    im = Image.new("RGBA", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            a = 0 if (x // 4 + y // 4) % 3 == 0 else (255 if (x + y) % 2 else 100 + x % 100)
            px[x, y] = ((x * 37 + y) & 255, (y * 23 + 7) & 255, (x * y + 90) & 255, a)
    return im


def opaque(w, h):
    return picture(w, h).convert("RGB")


def entries(path):
    data = path.read_bytes()
    count = struct.unpack_from("<H", data, 4)[0]
    return [struct.unpack_from("<II", data, 6 + 16 * i + 8)[1] for i in range(count)]


def pillow_frames(path):
    """Each entry as Pillow decodes it, in the directory's order."""
    with Image.open(path) as im:
        ico = im.ico
        by_offset = {e["offset"]: k for k, e in enumerate(ico.entry)}
        return [ico.frame(by_offset[offset]).convert("RGBA") for offset in entries(path)]


def magick_frame(path, n):
    size = subprocess.run(["convert", f"{path}[{n}]", "-format", "%w %h", "info:"], check=True,
                          capture_output=True, text=True).stdout.split()
    rgba = subprocess.run(["convert", f"{path}[{n}]", "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), rgba


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    base = picture(64, 64)
    base.save(out / "source.png")
    made = []  # (file, readers)

    # Pillow: PNG entries; 32-bit BMP entries without AND masks; 24-, 8- and 1-bit
    # BMP entries of one size, with AND masks of 0.
    base.save(out / "pil-png.ico", sizes=[(16, 16), (32, 32), (64, 64)])
    made.append(("pil-png.ico", ("pil", "im")))
    base.save(out / "pil-bmp32.ico", sizes=[(16, 16), (48, 48), (64, 64)], bitmap_format="bmp")
    made.append(("pil-bmp32.ico", ("pil", "im")))
    rgb = opaque(32, 32)
    rgb.save(out / "pil-modes.ico", sizes=[(32, 32)], bitmap_format="bmp",
             append_images=[rgb.convert("P"), rgb.convert("1")])
    made.append(("pil-modes.ico", ("pil", "im")))

    # ImageMagick: 32-bit entries of several sizes; 1-, 4- and 8-bit palettes, the
    # 4-bit one with transparency in its AND mask; a PNG entry at 256 x 256; a cursor.
    src = str(out / "source.png")
    commands = {
        "im-sizes.ico": [src, "-define", "icon:auto-resize=48,32,16"],
        "im-pal1.ico": [src, "-alpha", "off", "-colors", "2", "-type", "Palette"],
        "im-pal4.ico": [src, "-channel", "A", "-threshold", "50%", "+channel", "-colors", "16", "-type",
                        "PaletteAlpha"],
        "im-pal8.ico": [src, "-alpha", "off", "-colors", "200", "-type", "Palette"],
        "im-png256.ico": [src, "-resize", "256x256"],
    }
    for name, args in commands.items():
        subprocess.run(["convert", *args, str(out / name)], check=True)
        made.append((name, ("im",)))
    # ImageMagick writes a ".cur" as an icon: a cursor is its icon of several sizes
    # with the type 2 and a hotspot in each entry's planes and bit-count fields.
    cursor = bytearray((out / "im-sizes.ico").read_bytes())
    struct.pack_into("<H", cursor, 2, 2)
    for i in range(struct.unpack_from("<H", cursor, 4)[0]):
        struct.pack_into("<HH", cursor, 6 + 16 * i + 4, 3 + i, 5 + 2 * i)
    (out / "cursor.cur").write_bytes(cursor)
    made.append(("cursor.cur", ("im",)))

    with open(out / "manifest.txt", "w") as manifest:
        for name, readers in made:
            path = out / name
            pil = pillow_frames(path) if "pil" in readers else None
            for n in range(len(entries(path))):
                if pil is not None:
                    frame = pil[n]
                    (out / f"{name}.{n}.pil.rgba").write_bytes(frame.tobytes())
                    manifest.write(f"{name} {n} {frame.width} {frame.height} pil\n")
                if "im" in readers:
                    w, h, rgba = magick_frame(path, n)
                    (out / f"{name}.{n}.im.rgba").write_bytes(rgba)
                    manifest.write(f"{name} {n} {w} {h} im\n")


if __name__ == "__main__":
    main()
