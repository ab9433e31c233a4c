"""write(): every kind read back, arrays of any strides, the file's fields, targets."""

import io
import tracemalloc

import numpy as np
import pytest
from PIL import BmpImagePlugin

import orlevane
from conftest import picture

KINDS = [  # kind written, the decoder's name of it, bit count, compression
    ("pal1", "pal1", 1, 0), ("pal4", "pal4", 4, 0), ("pal8", "pal8", 8, 0), ("rle4", "rle4", 4, 2),
    ("rle8", "rle8", 8, 1), ("rgb555", "rgb16", 16, 0), ("rgb565", "bitfields16", 16, 3),
    ("rgb24", "rgb24", 24, 0), ("rgb32", "rgb32", 32, 0), ("rgba32", "bitfields32", 32, 3),
]


def few_colours(kind):
    return picture(13, 7, 3, colours={"pal1": 2}.get(kind, 16))


@pytest.mark.parametrize("kind,name,bits,compression", KINDS, ids=[k[0] for k in KINDS])
def test_every_kind_reads_back(tmp_path, kind, name, bits, compression):
    pixels = few_colours(kind)
    if kind.startswith("rgb5"):  # levels the decoder gives back: round(q * 255 / (2^n - 1))
        levels = np.array([31, 63 if kind == "rgb565" else 31, 31])
        q = np.round(pixels * (levels / 255.0))
        pixels = np.round(q * (255.0 / levels)).astype(np.uint8)
    path = tmp_path / f"{kind}.bmp"
    orlevane.write(path, pixels, kind=kind)
    info = orlevane.info(path)
    assert (info.kind, info.bit_count, info.compression) == (name, bits, compression)
    assert np.array_equal(orlevane.read(path, format="RGB8"), pixels)
    # A reader that is not ours agrees (Pillow's own, whatever plugin is registered;
    # it widens 5- and 6-bit channels by its own rounding, one level apart at most).
    theirs = np.asarray(BmpImagePlugin.BmpImageFile(str(path)).convert("RGB")).astype(int)
    assert np.abs(theirs - pixels).max() <= (1 if kind.startswith("rgb5") else 0)


@pytest.mark.parametrize("shape,dtype,fmt", [
    ((5, 6, 4), np.uint8, "RGBA8"), ((5, 6, 3), np.uint8, "RGB8"), ((5, 6), np.uint8, "GREY8"),
    ((5, 6, 4), np.uint16, "RGBA16")])
def test_every_array_kind_round_trips(shape, dtype, fmt):
    rng = np.random.default_rng(1)
    pixels = rng.integers(0, 256, shape, dtype=np.uint8).astype(dtype)
    if dtype == np.uint16:
        pixels = pixels * 257  # exact at 8 bits
    if len(shape) == 3 and shape[2] == 4:
        pixels[0, 0, 3] = 0  # some alpha: the file keeps it
    out = io.BytesIO()
    orlevane.write(out, pixels)
    assert np.array_equal(orlevane.read(out.getvalue(), format=fmt), pixels)


@pytest.mark.parametrize("view", ["flipped", "mirrored", "cropped", "channels", "fortran", "big-endian"])
def test_views_of_any_strides(view):
    base = picture(40, 30, 4, seed=2)
    base[..., 3] = 255
    arrays = {
        "flipped": base[::-1],
        "mirrored": base[:, ::-1],
        "cropped": base[5:25, 3:20],
        "channels": base[..., :3],
        "fortran": np.asfortranarray(base),
        "big-endian": (base.astype(np.uint16) * 257).astype(">u2"),
    }
    array = arrays[view]
    out = io.BytesIO()
    orlevane.write(out, array)
    fmt = "RGBA16" if array.dtype.itemsize == 2 else ("RGB8" if array.shape[2] == 3 else "RGBA8")
    assert np.array_equal(orlevane.read(out.getvalue(), format=fmt), array)


def test_a_view_the_c_interface_takes_is_not_copied(tmp_path):
    import tracemalloc
    base = picture(1024, 1024, 4, seed=3)
    tracemalloc.start()
    orlevane.write(tmp_path / "view.bmp", base[::-1, :], kind="rgb32")
    orlevane.write(tmp_path / "crop.bmp", base[10:1000, 20:900], kind="rgb32")
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert peak < base.nbytes // 4
    assert np.array_equal(orlevane.read(tmp_path / "view.bmp")[..., :3], base[::-1, :, :3])


def test_dpi_profile_and_row_order_are_stored(tmp_path):
    profile = bytes(range(256)) * 4
    pixels = picture(4, 4, 3)
    orlevane.write(tmp_path / "a.bmp", pixels, kind="rgb24", dpi=(300, 150.5), top_down=True)
    info = orlevane.info(tmp_path / "a.bmp")
    assert info.top_down and info.dpi == pytest.approx((300, 150.5), abs=0.02)
    assert orlevane.info(tmp_path / "a.bmp").dpi == pytest.approx((300, 150.5), abs=0.02)
    orlevane.write(tmp_path / "b.bmp", pixels, dpi=96, icc_profile=profile)
    info = orlevane.info(tmp_path / "b.bmp")
    assert info.header_size == 124 and info.profile_size == len(profile)
    assert info.colour_space == int.from_bytes(b"MBED", "big")
    assert (tmp_path / "b.bmp").read_bytes().endswith(profile)
    assert orlevane.info(tmp_path / "b.bmp").dpi == pytest.approx((96, 96), abs=0.02)


def test_auto_picks_the_smallest_exact_file():
    grey = np.tile(np.arange(16, dtype=np.uint8) * 17, (8, 1))
    out = io.BytesIO()
    orlevane.write(out, grey)
    assert orlevane.info(out.getvalue()).kind in ("pal4", "rle4")
    alpha = picture(4, 4, 4)
    out = io.BytesIO()
    orlevane.write(out, alpha)
    assert orlevane.info(out.getvalue()).kind == "bitfields32"


@pytest.mark.parametrize("array,kwargs,error", [
    (np.zeros((4, 4, 2), np.uint8), {}, ValueError),
    (np.zeros((4, 4, 3), np.float32), {}, TypeError),
    (np.zeros((4, 4, 3), np.uint16), {}, ValueError),
    (np.zeros((0, 4, 3), np.uint8), {}, ValueError),
    ([[1, 2], [3, 4]], {}, TypeError),
    (np.zeros((4, 4, 3), np.uint8), {"kind": "png"}, ValueError),
    (np.zeros((4, 4, 3), np.uint8), {"kind": 8}, TypeError),
    (np.zeros((4, 4, 3), np.uint8), {"kind": "rle8", "top_down": True}, ValueError),
    (np.zeros((4, 4, 3), np.uint8), {"dpi": "72"}, TypeError),
    (np.zeros((4, 4, 3), np.uint8), {"dpi": -5}, ValueError),
    (np.zeros((4, 4, 3), np.uint8), {"icc_profile": "sRGB"}, TypeError),
])
def test_bad_arguments_raise_before_anything_is_written(tmp_path, array, kwargs, error):
    with pytest.raises(error):
        orlevane.write(tmp_path / "never.bmp", array, **kwargs)
    assert not (tmp_path / "never.bmp").exists()


def test_failures_raise_their_class(tmp_path):
    with pytest.raises(orlevane.TooManyColoursError, match="pal4 file holds 16 colours; the picture has 17"):
        seventeen = np.repeat(np.arange(17, dtype=np.uint8), 3).reshape(1, 17, 3)
        orlevane.write(tmp_path / "x.bmp", seventeen, kind="pal4")
    with pytest.raises(orlevane.WriteFailedError, match="no-such-folder"):
        orlevane.write(tmp_path / "no-such-folder" / "x.bmp", picture(8, 8, 3))
    assert issubclass(orlevane.WriteFailedError, ValueError)

    class Broken(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            raise OSError("disk on fire")

    with pytest.raises(OSError, match="disk on fire"):
        orlevane.write(Broken(), picture(8, 8, 3))


class Pieces(io.RawIOBase):
    """A file object that records each write it is given and takes at most `most`
    bytes of it (all, with None as its answer, when `most` is None); it raises at the
    write numbered `fail_at`."""

    def __init__(self, most=None, fail_at=None):
        super().__init__()
        self.most, self.fail_at = most, fail_at
        self.given, self.taken = [], []

    def writable(self):
        return True

    def write(self, b):
        self.given.append(len(b))
        if len(self.given) == self.fail_at:
            raise OSError(f"disk full at write {self.fail_at}")
        n = len(b) if self.most is None else min(len(b), self.most)
        self.taken.append(bytes(b[:n]))
        return None if self.most is None else n


@pytest.mark.parametrize("most", [None, 100_000, 1])
def test_a_file_object_takes_the_file_in_pieces_as_it_is_made(tmp_path, most):
    array = picture(1000, 1000, 3, seed=3) if most != 1 else picture(20, 30, 3, seed=3)
    orlevane.write(tmp_path / "a.bmp", array, kind="rgb24")
    tracemalloc.start()
    try:
        out = Pieces(most)
        orlevane.write(out, array, kind="rgb24")
        peak = tracemalloc.get_traced_memory()[1] - sum(map(len, out.taken))
    finally:
        tracemalloc.stop()
    assert b"".join(out.taken) == (tmp_path / "a.bmp").read_bytes()
    # Nothing the size of the file (3 MB) is made: the pieces are the encoder's buffer.
    assert max(out.given) <= 1 << 18
    assert peak < 1 << 20


def test_a_file_objects_failure_stops_the_write_and_is_raised():
    array = picture(1000, 1000, 3, seed=3)
    out = Pieces(fail_at=3)
    with pytest.raises(OSError, match="disk full at write 3"):
        orlevane.write(out, array, kind="rgb24")
    assert len(out.given) == 3  # nothing written after it

    class Nothing(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            return 0

    with pytest.raises(orlevane.WriteFailedError, match="took 0 of"):
        orlevane.write(Nothing(), array)
