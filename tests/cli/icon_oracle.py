"""Pictures for the tests of orlevane-bmp's icons and animated cursors, and checks of
what it writes, made without it (Pillow reads the icons and DIBs).

  icon_oracle.py logo OUT SIZE                  an opaque red disc on transparent green
  icon_oracle.py checker OUT SIZE               opaque black and white squares of 2 pixels
  icon_oracle.py sizes ICO SIZE...              the icon's entries are of these sizes
  icon_oracle.py entry-same ICO SIZE PNG        the entry of SIZE holds PNG's pixels
  icon_oracle.py entry-grey ICO SIZE LEVEL TOL  every pixel of the entry is grey LEVEL (within TOL)
  icon_oracle.py png-same A B                   two pictures hold the same pixels
  icon_oracle.py no-bleed ICO SIZE              no pixel with alpha takes the hidden green
  icon_oracle.py entry-near ICO SIZE OTHER      the entries of SIZE in ICO and OTHER agree:
                                                colour x alpha and alpha within 3 levels,
                                                a PSNR over 50 dB
  icon_oracle.py dib-same DIB PNG               Pillow's DIB reader reads PNG's pixels
  icon_oracle.py make-ani OUT JIFFIES SEQ RATE FRAME...
                                                an animated cursor of those frames; SEQ and
                                                RATE are N,N,... or - for none
Exit status 0 when the check holds; otherwise a line says what differs."""

import math
import struct
import sys

import numpy
from PIL import Image


def fail(message):
    print("icon_oracle: " + message)
    sys.exit(1)


def logo(out, size):
    image = Image.new("RGBA", (size, size), (0, 255, 0, 0))
    r = size * 0.35
    image.putdata([(220, 20, 30, 255) if (x - size / 2) ** 2 + (y - size / 2) ** 2 < r * r else (0, 255, 0, 0)
                   for y in range(size) for x in range(size)])
    image.save(out)


def checker(out, size):
    image = Image.new("RGBA", (size, size))
    image.putdata([(255,) * 4 if (x // 2 + y // 2) % 2 else (0, 0, 0, 255) for y in range(size) for x in range(size)])
    image.save(out)


def entry(ico, size):
    icon = Image.open(ico)
    if (size, size) not in icon.ico.sizes():
        fail(f"{ico}: no entry of {size} x {size} among {sorted(icon.ico.sizes())}")
    return icon.ico.getimage((size, size)).convert("RGBA")


def main(args):
    command = args[0]
    if command == "logo":
        logo(args[1], int(args[2]))
    elif command == "checker":
        checker(args[1], int(args[2]))
    elif command == "sizes":
        got = sorted(w for w, _ in Image.open(args[1]).ico.sizes())
        if got != sorted(int(s) for s in args[2:]):
            fail(f"{args[1]}: entries of {got}")
    elif command == "entry-same":
        got = entry(args[1], int(args[2])).tobytes()
        if got != Image.open(args[3]).convert("RGBA").tobytes():
            fail(f"{args[1]}: the entry of {args[2]} differs from {args[3]}")
    elif command == "entry-grey":
        level, tolerance = int(args[3]), int(args[4])
        for i, (r, g, b, a) in enumerate(entry(args[1], int(args[2])).getdata()):
            if a != 255 or max(abs(c - level) for c in (r, g, b)) > tolerance:
                fail(f"{args[1]}: pixel {i} is {(r, g, b, a)}, expected grey {level} within {tolerance}")
    elif command == "png-same":
        if Image.open(args[1]).convert("RGBA").tobytes() != Image.open(args[2]).convert("RGBA").tobytes():
            fail(f"{args[1]} and {args[2]} differ")
    elif command == "no-bleed":
        seen = 0
        for i, (r, g, b, a) in enumerate(entry(args[1], int(args[2])).getdata()):
            if a > 0:
                seen += 1
                if g > 30:
                    fail(f"{args[1]}: pixel {i} is {(r, g, b, a)}: the transparent green bled into it")
        if seen == 0:
            fail(f"{args[1]}: no pixel is visible")
    elif command == "entry-near":
        def weighted(ico):
            rgba = numpy.asarray(entry(ico, int(args[2])), dtype=numpy.float64)
            return numpy.concatenate([rgba[..., :3] * rgba[..., 3:] / 255, rgba[..., 3:]], axis=-1)

        difference = weighted(args[1]) - weighted(args[3])
        mse = float(numpy.mean(difference ** 2))
        psnr = 10 * math.log10(255 ** 2 / mse) if mse > 0 else math.inf
        worst = float(numpy.max(numpy.abs(difference)))
        if worst > 3 or psnr <= 50:
            fail(f"{args[1]} and {args[3]}: entries of {args[2]} differ by up to {worst:.1f}, PSNR {psnr:.1f} dB")
    elif command == "dib-same":
        got = Image.open(args[1], formats=["DIB"]).convert("RGBA").tobytes()
        if got != Image.open(args[2]).convert("RGBA").tobytes():
            fail(f"{args[1]}: Pillow's DIB reader sees other pixels than {args[2]}")
    elif command == "make-ani":
        out, jiffies, seq, rate, frames = args[1], int(args[2]), args[3], args[4], args[5:]

        def chunk(name, data):
            return name.encode() + struct.pack("<I", len(data)) + data + b"\0" * (len(data) % 2)

        def words(text):
            return b"".join(struct.pack("<I", int(v)) for v in text.split(","))

        steps = len(seq.split(",")) if seq != "-" else len(frames)
        flags = 1 | (2 if seq != "-" else 0)
        body = b"ACON" + chunk("anih", struct.pack("<9I", 36, len(frames), steps, 0, 0, 0, 0, jiffies, flags))
        if rate != "-":
            body += chunk("rate", words(rate))
        if seq != "-":
            body += chunk("seq ", words(seq))
        body += chunk("LIST", b"fram" + b"".join(chunk("icon", open(f, "rb").read()) for f in frames))
        open(out, "wb").write(chunk("RIFF", body))
    else:
        fail("unknown check " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
