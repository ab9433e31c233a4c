#!/usr/bin/python3
"""The Python package's speed beside the C interface's and Pillow's, on 4096 x 4096
pictures: a 24-bit file of noise and an 8-bit file of 256 greys.

    python_bench.py [--c-decode PATH] [--runs N]

Run with an interpreter that has the package (scripts/bench uses build/python-venv);
PATH is tools/c_decode.c's build (default: build-release/python/orlevane_c_decode,
then build/python/...). Files go to $TMPDIR (default /tmp). Each time is the median
of N runs (default 7); the table is Markdown. The four comparisons:
  read        orlevane.read of the file's bytes against the C interface's decode of
              the same bytes into one buffer of the caller's (a new array each time
              on the Python side: its page faults count), target at most 1.1
  vs Pillow   orlevane.read(path) against numpy.asarray(Image.open(path).convert("RGBA")),
              target at least 5 times faster
  write       orlevane.write(path, array, kind=...) against Image.fromarray(array).save(path,
              "BMP"), the same kind of file, target at least 3 times faster
  plugin      Image.open(path).load() through orlevane.pillow against Pillow's own
              BMP reader, target at least 3 times faster
After the table, each written file's floor: its bytes, already in memory, written to
a new file in the same folder (its blocks taken first, as the library does) in pieces
of 1 MiB and renamed over the target.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

import orlevane
import orlevane.pillow

ROOT = Path(__file__).resolve().parents[1]
SIZE = 4096


def median_ms(action, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def write_floor(data, target):
    temporary = f"{target}.floor.tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        if hasattr(os, "posix_fallocate"):
            os.posix_fallocate(fd, 0, len(data))
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view[:1 << 20]):]
    finally:
        os.close(fd)
    os.replace(temporary, target)


def pictures():
    rng = np.random.default_rng(7)
    noise = rng.integers(0, 256, (SIZE, SIZE, 3), dtype=np.uint8)
    y, x = np.mgrid[0:SIZE, 0:SIZE]
    greys = ((x // 16 + y // 16) % 256).astype(np.uint8)
    return [("24-bit (noise)", noise, "rgb24"), ("8-bit (256 greys)", greys, "pal8")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--c-decode")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    tool = args.c_decode
    if tool is None:
        found = [p for p in (ROOT / "build-release/python/orlevane_c_decode", ROOT / "build/python/orlevane_c_decode")
                 if p.exists()]
        if not found:
            sys.exit("no build of tools/c_decode.c: build the release or default preset, or give --c-decode")
        tool = str(found[0])
    runs = args.runs
    rows, floors = [], []
    with tempfile.TemporaryDirectory() as folder:
        for name, array, kind in pictures():
            path = Path(folder) / f"{kind}.bmp"
            orlevane.write(path, array, kind=kind)
            data = path.read_bytes()
            assert orlevane.info(data).kind == kind

            c = subprocess.run([tool, "--time", str(runs), str(path), "0", "1"], check=True, capture_output=True,
                               text=True)
            c_ms = float(c.stdout)
            ours = median_ms(lambda: orlevane.read(data), runs)
            rows.append((name, "read, from memory", "C interface into the caller's buffer", ours, c_ms,
                         ours / c_ms, "at most 1.1", ours / c_ms <= 1.1))

            ours = median_ms(lambda: orlevane.read(path), runs)
            pil = median_ms(lambda: np.asarray(Image.open(path).convert("RGBA")), runs)
            rows.append((name, "read(path)", "asarray(Image.open().convert(\"RGBA\"))", ours, pil, pil / ours,
                         "at least 5", pil / ours >= 5))

            out = Path(folder) / "out.bmp"
            theirs = Path(folder) / "pillow.bmp"
            ours = median_ms(lambda: orlevane.write(out, array, kind=kind), runs)
            pil = median_ms(lambda: Image.fromarray(array).save(theirs, "BMP"), runs)
            assert orlevane.info(out).bit_count == orlevane.info(theirs).bit_count
            rows.append((name, f"write(path, array, kind=\"{kind}\")", "Image.fromarray().save()", ours, pil, pil / ours,
                         "at least 3", pil / ours >= 3))
            written = out.read_bytes()
            floors.append((name, len(written), median_ms(lambda: write_floor(written, out), runs), pil / 3))

            Image.init()
            before = dict(Image.OPEN)
            pil = median_ms(lambda: Image.open(path).load(), runs)
            orlevane.pillow.register()
            ours = median_ms(lambda: Image.open(path).load(), runs)
            Image.OPEN.clear()
            Image.OPEN.update(before)
            rows.append((name, "plugin: Image.open().load()", "Pillow's own BMP reader", ours, pil, pil / ours,
                         "at least 3", pil / ours >= 3))

    print(f"Python {sys.version.split()[0]}, NumPy {np.__version__}, Pillow {Image.__version__}; "
          f"{SIZE} x {SIZE}, median of {runs}, files in {tempfile.gettempdir()}")
    print()
    print("| Picture | Orlevane | Against | Orlevane (ms) | Other (ms) | Ratio | Target | Met |")
    print("|---|---|---|---:|---:|---:|---|---|")
    for picture, ours, other, a, b, ratio, target, met in rows:
        print(f"| {picture} | {ours} | {other} | {a:.2f} | {b:.2f} | {ratio:.2f} | {target} | {'yes' if met else 'no'} |")
    print()
    for picture, size, floor, third in floors:
        print(f"{picture}: write floor {floor:.2f} ms for {size / 2**20:.2f} MiB; a third of Pillow's save {third:.2f} ms")


if __name__ == "__main__":
    main()
