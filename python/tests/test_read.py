"""read(), info() and open() against the C interface's decode, over every kind of source."""

import io
import mmap
import os
import pathlib
import sys
import threading
import time

import numpy as np
import pytest

import orlevane
from conftest import ALPHAS, CORPUS, FORMATS, ROOT, c_decode

FACE = ROOT / "data" / "ati.bmp"
ICON = ROOT / "fuzz" / "corpus" / "ico-pal4-rgba32-mono.ico"
SHAPES = {"RGBA8": 4, "BGRA8": 4, "RGB8": 3, "BGR8": 3, "GREY8": None, "RGBA16": 4, "INDEX8": None}


@pytest.mark.parametrize("path", CORPUS, ids=lambda p: p.name)
def test_every_format_and_alpha_as_the_c_interface_decodes(path):
    for fmt in FORMATS:
        for alpha in ALPHAS:
            expected = c_decode(path, fmt, alpha)
            if expected is None:
                with pytest.raises((orlevane.Error, OSError)):
                    orlevane.read(path, format=fmt, alpha=alpha)
                continue
            got = orlevane.read(path, format=fmt, alpha=alpha)
            assert got.flags.c_contiguous and got.flags.writeable
            assert got.dtype == (np.uint16 if fmt == "RGBA16" else np.uint8)
            channels = SHAPES[fmt]
            assert got.ndim == (2 if channels is None else 3)
            if channels is not None:
                assert got.shape[2] == channels
            assert got.tobytes() == expected, (fmt, alpha)


class Unseekable(io.RawIOBase):
    """A pipe's behaviour: forward only, short reads."""

    def __init__(self, data, piece=1000):
        self._data, self._at, self._piece = data, 0, piece

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self._piece, len(self._data) - self._at)
        buffer[:n] = self._data[self._at:self._at + n]
        self._at += n
        return n


class ReadOnly:
    """A file object with read() and nothing else."""

    def __init__(self, data):
        self._stream = io.BytesIO(data)

    def read(self, n=-1):
        return self._stream.read(n)


def sources(path):
    data = path.read_bytes()
    yield "str", str(path)
    yield "PathLike", pathlib.Path(path)
    yield "bytes", data
    yield "bytearray", bytearray(data)
    yield "memoryview", memoryview(data)
    yield "numpy", np.frombuffer(data, np.uint8)
    yield "BytesIO", io.BytesIO(data)
    yield "file", open(path, "rb")
    yield "unbuffered file", open(path, "rb", buffering=0)
    yield "forward only", Unseekable(data)
    yield "read only", ReadOnly(data)
    with open(path, "rb") as f:
        yield "mmap", mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


@pytest.mark.parametrize("path", [FACE, ICON], ids=lambda p: p.name)
def test_every_source_gives_the_same_pixels(path):
    expected = orlevane.read(str(path))
    for name, source in sources(path):
        assert np.array_equal(orlevane.read(source), expected), name
    for name, source in sources(path):
        assert orlevane.info(source).width == expected.shape[1], name


def test_a_pipe_is_read_forward():
    data = FACE.read_bytes()
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as w:
            w.write(data)

    feeder = threading.Thread(target=feed)
    feeder.start()
    with os.fdopen(read_end, "rb") as r:
        got = orlevane.read(r)
    feeder.join()
    assert np.array_equal(got, orlevane.read(data))


def test_a_seekable_file_is_not_read_whole_for_its_headers(big_file):
    class Counting(io.FileIO):
        taken = 0

        def readinto(self, buffer):
            n = super().readinto(buffer)
            Counting.taken += n
            return n

    with Counting(big_file) as f:
        info = orlevane.info(f)
    assert info.width == 4096 and Counting.taken <= 2 << 20 < os.path.getsize(big_file)


def test_a_bytes_like_source_is_not_copied():
    # While the decoder holds the bytearray's buffer it cannot be resized: the decoder
    # reads the caller's bytes themselves.
    data = bytearray(FACE.read_bytes())
    picture = orlevane.open(data)
    assert picture.info.width == 256
    with pytest.raises(BufferError):
        data.extend(b"x")
    picture.close()
    data.extend(b"x")


def test_arrays_never_share_memory_though_freed_blocks_are_reused(big_file, tmp_path):
    first = orlevane.read(big_file)
    second = orlevane.read(big_file)
    assert not np.shares_memory(first, second) and np.array_equal(first, second)
    other = tmp_path / "other.bmp"
    orlevane.write(other, np.full((2048, 4096, 3), 7, np.uint8), kind="rgb24")
    del first  # its block goes back for the next array of its size
    third = orlevane.read(other)
    assert not np.shares_memory(second, third) and (third[..., :3] == 7).all() and (third[..., 3] == 255).all()
    third[0, 0] = 1  # writeable, and its own
    assert np.array_equal(second, orlevane.read(big_file))


def test_the_array_is_top_row_first_for_both_row_orders(tmp_path):
    pixels = np.zeros((3, 2, 3), np.uint8)
    pixels[0] = 255  # the top row white
    for top_down in (False, True):
        orlevane.write(tmp_path / "p.bmp", pixels, kind="rgb24", top_down=top_down)
        assert orlevane.info(tmp_path / "p.bmp").top_down is top_down
        assert np.array_equal(orlevane.read(tmp_path / "p.bmp", format="RGB8"), pixels)


def test_threads_give_the_same_pixels(big_file):
    one = orlevane.read(big_file)
    assert np.array_equal(orlevane.read(big_file, threads=4), one)
    assert np.array_equal(orlevane.read(big_file, threads=0), one)


def test_other_threads_run_while_a_picture_decodes(big_file):
    data = big_file.read_bytes()
    orlevane.read(data)  # the array's block is then kept, already in memory
    inside = threading.Event()
    done = threading.Event()

    def decode():
        inside.set()
        for _ in range(10):
            orlevane.read(data)
        done.set()

    # Threads hand the GIL to each other often. Held through each decode, it would stop
    # this loop for all but the worker's few lines of Python between decodes (well under
    # a tenth of the time); released, the loop runs for most of the time the decodes
    # take, less what a loaded machine takes from it. The loop allocates nothing.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        worker = threading.Thread(target=decode)
        running, window, last = 0.0, 0.0, None
        worker.start()
        while not done.is_set():
            now = time.perf_counter()
            if inside.is_set():
                if last is not None:
                    step = now - last
                    window += step
                    running += step if step < 1e-3 else 0.0
                last = now
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert running > window / 10, (running, window)


def test_the_icon_entry_chosen(tmp_path):
    picture = orlevane.open(ICON)
    entries = picture.images
    assert picture.info.container == "ico" and len(entries) == picture.info.images > 1
    largest = max(range(len(entries)), key=lambda i: (entries[i].width * entries[i].height, entries[i].bit_count))
    for index in range(len(entries)):
        got = orlevane.read(ICON, image=index)
        assert got.shape[:2] == (entries[index].height, entries[index].width)
        assert got.tobytes() == c_decode(ICON, image=index)
    assert np.array_equal(orlevane.read(ICON), orlevane.read(ICON, image=largest))
    with pytest.raises(orlevane.Error):
        orlevane.read(ICON, image=len(entries))


def test_info_carries_every_field():
    info = orlevane.info(ROOT / "fuzz" / "corpus" / "win124-24bit-profile.bmp")
    assert (info.width, info.height, info.header_size, info.bit_count, info.compression) == (
        info.width, info.height, 124, 24, 0)
    assert info.kind == "rgb24" and info.container == "bmp" and info.images == 1
    assert info.colour_space == int.from_bytes(b"MBED", "big") and info.profile_size > 0
    assert info.masks == (0xFF0000, 0xFF00, 0xFF, 0) and info.hotspot == (0, 0)
    assert isinstance(info.dpi, tuple) and all(isinstance(v, float) for v in info.dpi)
    assert "'MBED'" in repr(info) and "kind='rgb24'" in repr(info)
    cursor = orlevane.info(ROOT / "fuzz" / "corpus" / "cur-pal8.cur")
    assert cursor.container == "cur" and cursor.palette_entries > 0


def test_a_picture_decodes_again_from_a_path_or_a_seekable_file():
    for source in (FACE, io.BytesIO(FACE.read_bytes())):
        picture = orlevane.open(source)
        first = picture.decode()
        assert np.array_equal(picture.decode(format="RGBA8"), first)
    once = orlevane.open(Unseekable(FACE.read_bytes()))
    once.decode()
    with pytest.raises(orlevane.Error, match="decoded once"):
        once.decode()


def test_max_pixels_refuses_before_any_array_is_made():
    with pytest.raises(orlevane.TooLargeError, match="256 x 256 pixels"):
        orlevane.read(FACE, max_pixels=256 * 256 - 1)
    assert orlevane.read(FACE, max_pixels=256 * 256).shape == (256, 256, 4)


PROFILE = ROOT / "fuzz" / "corpus" / "win124-24bit-profile.bmp"


def test_index8_is_the_indices_of_the_palette():
    indices = orlevane.read(FACE, format="INDEX8")
    palette = orlevane.open(FACE).palette
    assert indices.shape == (256, 256) and indices.dtype == np.uint8 and indices.max() < len(palette)
    assert palette.shape == (orlevane.info(FACE).palette_entries, 4) and (palette[:, 3] == 255).all()
    assert np.array_equal(palette[indices], orlevane.read(FACE, alpha="opaque"))
    with pytest.raises(orlevane.UnsupportedError, match="no palette indices"):
        orlevane.read(ROOT / "data" / "nvidia.bmp", format="INDEX8")
    assert orlevane.open(ROOT / "data" / "nvidia.bmp").palette.shape == (0, 4)


def test_the_palette_is_pillows():
    # Pillow's own reader, whatever plugin is registered.
    from PIL import BmpImagePlugin
    for path in (FACE, ROOT / "fuzz" / "corpus" / "win40-8bit-short-palette.bmp",
                 ROOT / "fuzz" / "corpus" / "os2v1-4bit.bmp"):
        with BmpImagePlugin.BmpImageFile(str(path)) as theirs:
            assert theirs.mode == "P"
            expected = np.array(theirs.getpalette(), np.uint8).reshape(-1, 3)
        assert np.array_equal(orlevane.open(path).palette[:, :3], expected[:len(orlevane.open(path).palette)])
        assert len(orlevane.open(path).palette) == len(expected)


def test_an_icons_palette_is_its_default_entrys():
    picture = orlevane.open(ICON)
    palette = picture.palette
    assert len(palette) == picture.info.palette_entries
    picture.decode(image=0)  # another entry decoded: the palette stays the default one's
    assert np.array_equal(picture.palette, palette)


def test_the_profile_is_the_files_bytes():
    data = PROFILE.read_bytes()
    info = orlevane.info(PROFILE)
    # The profile's offset is counted from the info header (byte 14); it lies at 112.
    start = 14 + int.from_bytes(data[14 + 112:14 + 116], "little")
    expected = data[start:start + info.profile_size]
    assert len(expected) == info.profile_size > 0 and expected[36:40] == b"acsp"
    for name, source in sources(PROFILE):
        picture = orlevane.open(source)
        assert picture.profile == expected, name
        # Read before the decode, the profile leaves a stream's pixels to it.
        assert np.array_equal(picture.decode(), orlevane.read(PROFILE)), name
    assert orlevane.open(FACE).profile is None


@pytest.mark.parametrize("path", [p for p in CORPUS if "profile" in p.name], ids=lambda p: p.name)
def test_colour_as_stored_as_the_c_interface_decodes(path):
    for fmt in ("RGBA8", "RGBA16", "GREY8"):
        expected = c_decode(path, fmt, colour="as-stored")
        if expected is None:
            with pytest.raises((orlevane.Error, OSError)):
                orlevane.read(path, format=fmt, colour="as-stored")
        else:
            assert orlevane.read(path, format=fmt, colour="as-stored").tobytes() == expected, fmt


ROW_FILES = [FACE, ICON, ROOT / "data" / "marble.bmp", ROOT / "fuzz" / "corpus" / "win40-4bit-top-down.bmp",
             ROOT / "fuzz" / "corpus" / "win40-64bit.bmp"]


@pytest.mark.parametrize("path", ROW_FILES, ids=lambda p: p.name)
@pytest.mark.parametrize("fmt", ["RGBA8", "RGB8", "INDEX8", "RGBA16"])
def test_rows_come_in_the_files_order_with_reads_pixels(path, fmt):
    try:
        expected = orlevane.read(path, format=fmt)
    except orlevane.UnsupportedError:
        with pytest.raises(orlevane.UnsupportedError):
            list(orlevane.open(path).rows(format=fmt))
        return
    picture = orlevane.open(Unseekable(path.read_bytes()))
    rows = list(picture.rows(format=fmt))
    order = [y for y, _ in rows]
    height = expected.shape[0]
    assert order == (list(range(height)) if picture.info.top_down else list(range(height - 1, -1, -1)))
    got = np.stack([row for _, row in sorted(rows, key=lambda r: r[0])])
    assert got.dtype == expected.dtype and np.array_equal(got, expected)


def test_leaving_the_rows_early_stops_the_decode():
    before = threading.active_count()
    rows = orlevane.open(FACE).rows()
    y, row = next(rows)
    assert y == 255 and row.shape == (256, 4)
    rows.close()
    assert threading.active_count() == before
    for y, row in orlevane.open(FACE).rows():
        break
    del row
    assert threading.active_count() == before


def test_rows_pass_a_file_objects_exception_on():
    class Exploding(Unseekable):
        def readinto(self, buffer):
            if self._at > 20000:
                raise ConnectionResetError("the peer went away")
            return super().readinto(buffer)

    got = []
    with pytest.raises(ConnectionResetError, match="peer went away"):
        for y, row in orlevane.open(Exploding(FACE.read_bytes())).rows():
            got.append(y)
    assert len(got) < 256
