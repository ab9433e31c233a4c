"""What the tests share: the repository's files, the C interface's decode as an
oracle, and small pictures."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
# The fuzz corpus and regressions (every kind the decoder reads, and some it refuses),
# and the program's six faces.
CORPUS = sorted([*(ROOT / "fuzz" / "corpus").iterdir(), *(ROOT / "fuzz" / "regressions").iterdir(),
                 *(ROOT / "data").glob("*.bmp")])
FORMATS = ("RGBA8", "BGRA8", "RGB8", "BGR8", "GREY8", "RGBA16", "INDEX8")
FORMAT_NUMBERS = {name: i for i, name in enumerate(FORMATS)}
ALPHAS = {"opaque": 0, "straight": 1, "premultiplied": 2}
COLOURS = {"srgb": 0, "as-stored": 1}


def c_decode(path, format="RGBA8", alpha="straight", image=-1, colour="srgb"):
    """The C interface's decode of a file: its bytes, top row first, or None when it fails."""
    tool = os.environ.get("ORLEVANE_C_DECODE")
    if not tool:
        pytest.skip("ORLEVANE_C_DECODE names no build of tools/c_decode.c")
    run = subprocess.run([tool, str(path), str(FORMAT_NUMBERS[format]), str(ALPHAS[alpha]), str(image),
                          str(COLOURS[colour])], capture_output=True, check=False)
    return run.stdout if run.returncode == 0 else None


def picture(height, width, channels=4, seed=0, colours=None):
    """A noisy picture; with `colours`, made of that many distinct opaque colours."""
    rng = np.random.default_rng(seed)
    if colours is None:
        shape = (height, width, channels) if channels > 1 else (height, width)
        return rng.integers(0, 256, shape, dtype=np.uint8)
    table = rng.integers(0, 256, (colours, channels), dtype=np.uint8)
    if channels == 4:
        table[:, 3] = 255
    table[:, 0] = np.arange(colours)  # distinct
    return table[rng.integers(0, colours, (height, width))]


@pytest.fixture(scope="session")
def big_file(tmp_path_factory):
    """A 4096 x 2048 24-bit file, for the tests that need a decode that takes a while."""
    import orlevane
    path = tmp_path_factory.mktemp("big") / "big.bmp"
    orlevane.write(path, picture(2048, 4096, 3), kind="rgb24")
    return path
