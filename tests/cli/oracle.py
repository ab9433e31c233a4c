"""Checks of the files orlevane-bmp writes, made without it: Pillow reads its PNG
files, a few lines of zlib read 16-bit ones (Pillow reduces those to 8 bits), and
64-bit BMP pixels are turned into the sRGB they stand for here.

  oracle.py same PNG RGBA [--flip] [--mode MODE]   PNG holds the RGBA bytes (top row first)
  oracle.py sixteen PNG BMP64                      PNG is 16-bit RGBA, BMP64's pixels in sRGB
  oracle.py fields JSONL KEY=VALUE...              the first object of JSONL has these fields
  oracle.py folder PNG-FOLDER RGBA-FOLDER           each X.png holds RGBA-FOLDER/X.rgba
  oracle.py pillow-pngs FOLDER                      writes PNG files of Pillow's modes, each with its .rgba
  oracle.py make-icon OUT BMP...                    writes an icon of those BMP files' pictures
  oracle.py profiled-bmp OUT ICC RGBA               writes a 24-bit BMP file that embeds Pillow's sRGB
                                                    profile (also to ICC), its pixels to RGBA
  oracle.py iccp PNG ICC                            the PNG's iCCP chunk holds the bytes of ICC
  oracle.py partial PNG RGBA                        PNG holds RGBA's bottom rows, above them rows of 0
Exit status 0 when the check holds; otherwise a line says what differs."""

import json
import struct
import sys
import zlib

from PIL import Image


def fail(message):
    print("oracle: " + message)
    sys.exit(1)


def same(png, rgba_path, flip=False, mode=None):
    image = Image.open(png)
    if mode is not None and image.mode != mode:
        fail(f"{png}: mode {image.mode}, expected {mode}")
    got = image.convert("RGBA").tobytes()
    expected = open(rgba_path, "rb").read()
    width, height = image.size
    if flip:
        row = width * 4
        expected = b"".join(expected[y * row:(y + 1) * row] for y in reversed(range(height)))
    if len(got) != len(expected):
        fail(f"{png}: {width} x {height} pixels, {len(got)} bytes; expected {len(expected)}")
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            pixel = i // 4
            fail(f"{png}: pixel ({pixel % width}, {pixel // width}) channel {i % 4} is {a}, expected {b}")


def read_png16(path):
    """(width, height, rows of 4-tuples) of a 16-bit RGBA PNG, not interlaced."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (16, 6, 0):
        fail(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}; expected 16-bit RGBA")
    raw = zlib.decompress(idat)
    bpp, stride = 8, width * 8
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append([struct.unpack(">4H", bytes(line[x * 8:x * 8 + 8])) for x in range(width)])
        previous = line
    return width, height, rows


def srgb16(level):
    linear = min(max(level / 8192.0, 0.0), 1.0)
    encoded = linear * 12.92 if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(encoded * 65535)


def sixteen(png, bmp):
    width, height, rows = read_png16(png)
    data = open(bmp, "rb").read()
    offset = struct.unpack("<I", data[10:14])[0]
    bmp_width, bmp_height, bits = struct.unpack("<iiH", data[18:26] + data[28:30])[0:3]
    if (bits, bmp_width, abs(bmp_height)) != (64, width, height):
        fail(f"{bmp}: {bmp_width} x {bmp_height}, {bits} bits; the PNG is {width} x {height}")
    for y in range(height):
        file_row = height - 1 - y if bmp_height > 0 else y
        for x in range(width):
            b, g, r, a = struct.unpack("<4h", data[offset + (file_row * width + x) * 8:][:8])
            expected = (srgb16(r), srgb16(g), srgb16(b), round(min(max(a / 8192.0, 0.0), 1.0) * 65535))
            got = rows[y][x]
            if any(abs(p - q) > 2 for p, q in zip(got, expected)):
                fail(f"{png}: pixel ({x}, {y}) is {got}, expected {expected} within 2")


def fields(jsonl, pairs):
    first = json.loads(open(jsonl).readline())
    for pair in pairs:
        key, _, value = pair.partition("=")
        got = first
        for part in key.split("."):
            if isinstance(got, list) and part.isdigit() and int(part) < len(got):
                got = got[int(part)]
            else:
                got = got.get(part) if isinstance(got, dict) else None
        if json.dumps(got) != value and str(got) != value:
            fail(f"{jsonl}: {key} is {json.dumps(got)}, expected {value}")


def pillow_pngs(folder):
    """Grey, grey with alpha, a palette with a transparent entry, RGB and RGBA."""
    width, height = 23, 17
    base = Image.new("RGBA", (width, height))
    base.putdata([((x * 11) % 256, (y * 15) % 256, (x * y) % 256, (x * 7 + y * 13) % 256)
                  for y in range(height) for x in range(width)])
    palette = base.convert("RGB").quantize(16)
    palette.info["transparency"] = 3
    pictures = {"grey": base.convert("L"), "grey-alpha": base.convert("LA"), "palette": palette,
                "rgb": base.convert("RGB"), "rgba": base}
    for name, picture in pictures.items():
        path = f"{folder}/pil-{name}.png"
        picture.save(path)
        with open(f"{folder}/pil-{name}.rgba", "wb") as out:
            out.write(Image.open(path).convert("RGBA").tobytes())


def make_icon(out, bmps):
    """An icon whose entries are the DIBs of bottom-up BMP files with a 40-byte header:
    each header's height doubled for the AND mask, which follows the pixels, all 0
    (every pixel shown)."""
    entries = []
    for path in bmps:
        data = open(path, "rb").read()
        width, height, bits = struct.unpack("<iiH", data[18:26] + data[28:30])[0:3]
        dib = bytearray(data[14:])
        dib[8:12] = struct.pack("<i", 2 * height)
        mask = bytes(((width + 31) // 32 * 4) * height)
        entries.append((width, height, bits, bytes(dib) + mask))
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    blobs = b""
    for width, height, bits, dib in entries:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(dib), offset)
        offset += len(dib)
        blobs += dib
    open(out, "wb").write(directory + blobs)


def profiled_bmp(out, icc_out, rgba_out):
    """A 4 x 2 picture of 24-bit pixels under a 124-byte header whose colour space is
    "MBED", the profile after the pixels (LCMS's sRGB, with its 'desc' tag)."""
    from PIL import ImageCms
    icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    width, height = 4, 2
    top_first = [[(16 * x + 40 * y, 200 - 30 * x, 90 + 50 * y) for x in range(width)] for y in range(height)]
    pixels = b"".join(bytes(c for rgb in row for c in reversed(rgb)) for row in reversed(top_first))
    offset = 14 + 124
    header = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header += bytes(16) + b"DEBM" + bytes(36 + 12)  # masks, bV5CSType "MBED" (stored backwards), end points, gamma
    header += struct.pack("<IIII", 4, 124 + len(pixels), len(icc), 0)  # intent, profile offset and size
    size = offset + len(pixels) + len(icc)
    open(out, "wb").write(b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + header + pixels + icc)
    open(icc_out, "wb").write(icc)
    open(rgba_out, "wb").write(bytes(c for row in top_first for rgb in row for c in rgb + (255,)))


def iccp(png, icc):
    got = Image.open(png).info.get("icc_profile")
    if got != open(icc, "rb").read():
        fail(f"{png}: the iCCP chunk holds {0 if got is None else len(got)} bytes, not the profile's")


def partial(png, rgba_path):
    """Some rows at the bottom are the picture's, every row above them 0 (black, or
    transparent black)."""
    image = Image.open(png).convert("RGBA")
    width, height = image.size
    got, expected, row = image.tobytes(), open(rgba_path, "rb").read(), width * 4
    kept = [got[y * row:(y + 1) * row] == expected[y * row:(y + 1) * row] for y in range(height)]
    cleared = [all(got[y * row + i] == 0 for i in range(row) if i % 4 != 3) for y in range(height)]
    first = kept.index(True) if True in kept else height
    if first == 0 or first == height:
        fail(f"{png}: {height - first} of {height} rows kept")
    if not all(cleared[:first]) or not all(kept[first:]):
        fail(f"{png}: rows above the {height - first} kept are not all 0, or the kept ones differ")


def main(args):
    if args[0] == "same":
        flip = "--flip" in args
        mode = args[args.index("--mode") + 1] if "--mode" in args else None
        same(args[1], args[2], flip, mode)
    elif args[0] == "sixteen":
        sixteen(args[1], args[2])
    elif args[0] == "folder":
        import os
        for name in sorted(os.listdir(args[1])):
            if not name.endswith(".png"):
                fail(f"{args[1]}: {name} is no PNG file")
            same(os.path.join(args[1], name), os.path.join(args[2], name[:-4] + ".rgba"))
    elif args[0] == "pillow-pngs":
        pillow_pngs(args[1])
    elif args[0] == "make-icon":
        make_icon(args[1], args[2:])
    elif args[0] == "fields":
        fields(args[1], args[2:])
    elif args[0] == "profiled-bmp":
        profiled_bmp(args[1], args[2], args[3])
    elif args[0] == "iccp":
        iccp(args[1], args[2])
    elif args[0] == "partial":
        partial(args[1], args[2])
    else:
        fail("unknown check " + args[0])


if __name__ == "__main__":
    main(sys.argv[1:])
