#!/usr/bin/python3
"""Times Pillow's BMP save of one picture, for the encoder benchmarks.

    pillow_save.py RAW WIDTH HEIGHT MODE OUT REPETITIONS

RAW holds the picture's pixels in MODE ("RGB" or "RGBA"), top row first. Prints
the median time of Image.save(OUT, "BMP") in milliseconds.
"""
import statistics
import sys
import time

from PIL import Image


def main():
    raw, width, height, mode, out, repetitions = sys.argv[1:7]
    with open(raw, "rb") as f:
        picture = Image.frombytes(mode, (int(width), int(height)), f.read())
    times = []
    for _ in range(int(repetitions)):
        start = time.perf_counter()
        picture.save(out, "BMP")
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times) * 1e3:.3f}")


if __name__ == "__main__":
    main()
