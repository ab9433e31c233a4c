"""The Pillow plugin: every file Pillow opens opens through Orlevane too, with
Orlevane's pixels, lazily; icons' entries as frames."""

import io
import warnings

import numpy as np
import pytest
from PIL import BmpImagePlugin, Image

import orlevane
import orlevane.pillow
from conftest import CORPUS, ROOT


def pillow_alone(path):
    """Pillow's own reading of a file: its mode, or None when it cannot."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with Image.open(path) as im:
                im.load()
                return im.mode
    except Exception:
        return None


@pytest.fixture(scope="module")
def pillow_modes():
    """What Pillow alone makes of each file; then the plugin, for this module only."""
    Image.init()
    modes = {path: pillow_alone(path) for path in CORPUS}
    before = dict(Image.OPEN), list(Image.ID)
    orlevane.pillow.register()
    yield modes
    Image.OPEN.clear()
    Image.OPEN.update(before[0])
    Image.ID[:] = before[1]


@pytest.mark.parametrize("path", CORPUS, ids=lambda p: p.name)
def test_every_file_pillow_opens_opens_with_orlevanes_pixels(pillow_modes, path):
    try:
        expected = orlevane.read(path)
    except (orlevane.Error, OSError):
        expected = None
    if pillow_modes[path] is not None:
        assert expected is not None, "Pillow opens it, Orlevane does not"
    if expected is not None and expected.size == 0:
        return  # Pillow has no empty images, with or without the plugin
    if expected is None:
        with pytest.raises(Exception):
            with Image.open(path) as im:
                im.load()
        return
    with Image.open(path) as im:
        assert im.format in ("BMP", "DIB", "ICO", "CUR", "ANI")
        assert im.size == (expected.shape[1], expected.shape[0])
        got = np.asarray(im)
        colours = np.asarray(im.convert("RGB")) if im.mode == "P" else None
        mode = im.mode
    # A kept profile: the colours as stored, the profile beside them.
    colour = "as-stored" if "icc_profile" in im.info else "srgb"
    if mode == "RGBA":
        assert np.array_equal(got, orlevane.read(path, colour=colour))
        return
    opaque = orlevane.read(path, format="RGB8", alpha="opaque", colour=colour)
    if mode == "P":
        assert np.array_equal(got, orlevane.read(path, format="INDEX8"))
        # Pixels a run-length file skips are index 0 (as Pillow's own reader has them),
        # where read() gives them transparent.
        written = orlevane.read(path, colour=colour)[..., 3] == 255
        assert np.array_equal(colours[written], opaque[written])
        assert (got[~written] == 0).all()
    elif mode == "L":
        assert np.array_equal(got, orlevane.read(path, format="GREY8", colour=colour))
        assert (opaque == got[..., None]).all()  # a grey palette's pixels
    else:
        assert mode == "RGB"
        assert np.array_equal(got, opaque)


def test_modes_dpi_and_format(pillow_modes):
    with Image.open(ROOT / "data" / "ati.bmp") as im:
        assert (im.mode, im.format, im.size) == ("P", "BMP", (256, 256))
        assert im.info["dpi"] == pytest.approx((72, 72), abs=0.02)
    with Image.open(ROOT / "fuzz" / "corpus" / "win124-32bit.bmp") as im:
        assert im.mode == "RGBA"
    with Image.open(ROOT / "data" / "nvidia.bmp") as im:
        assert im.mode == "RGB"
    with Image.open(ROOT / "fuzz" / "corpus" / "dib-win40-8bit.dib") as im:
        assert im.format == "DIB"


def test_palette_files_are_p_with_pillows_palette(pillow_modes):
    paths = [p for p in CORPUS if p.suffix in (".bmp", ".dib") and pillow_modes[p] == "P"]
    assert len(paths) > 10
    for path in paths:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            own = BmpImagePlugin.DibImageFile if path.suffix == ".dib" else BmpImagePlugin.BmpImageFile
            with own(str(path)) as theirs:
                palette = theirs.getpalette()
        with Image.open(path) as im:
            assert im.mode == "P", path.name
            ours = im.getpalette()
        assert ours[:len(palette)] == palette and not any(ours[len(palette):]), path.name  # then black


def test_grey_palettes_are_l(pillow_modes, tmp_path):
    grey = np.arange(64, dtype=np.uint8).reshape(8, 8) * 3
    orlevane.write(tmp_path / "grey.bmp", grey, kind="pal8")
    assert orlevane.open(tmp_path / "grey.bmp").palette.shape == (64, 4)
    with Image.open(tmp_path / "grey.bmp") as im:
        assert im.mode == "L" and np.array_equal(np.asarray(im), grey)


def test_a_kept_profile_is_in_info_with_colours_as_stored(pillow_modes):
    path = ROOT / "fuzz" / "corpus" / "win124-24bit-profile.bmp"
    with Image.open(path) as im:
        assert im.info["icc_profile"] == orlevane.open(path).profile
        assert np.array_equal(np.asarray(im), orlevane.read(path, format="RGB8", colour="as-stored"))
    assert not np.array_equal(orlevane.read(path, colour="as-stored"), orlevane.read(path))
    with Image.open(ROOT / "data" / "nvidia.bmp") as im:
        assert "icc_profile" not in im.info


def test_open_reads_the_headers_only(pillow_modes):
    data = (ROOT / "data" / "marble.bmp").read_bytes()

    class Counting(io.RawIOBase):
        taken = 0

        def __init__(self):
            self._inner = io.BytesIO(data)

        def readable(self):
            return True

        def seekable(self):
            return True

        def seek(self, offset, whence=0):
            return self._inner.seek(offset, whence)

        def tell(self):
            return self._inner.tell()

        def readinto(self, buffer):
            n = self._inner.readinto(buffer)
            Counting.taken += n
            return n

    stream = io.BufferedReader(Counting(), buffer_size=1024)
    im = Image.open(stream)
    assert im.size == (256, 256) and Counting.taken < 8192 < len(data)
    im.load()
    assert Counting.taken >= len(data) - 1024
    assert im.mode == "P" and np.array_equal(np.asarray(im), orlevane.read(data, format="INDEX8"))


def test_icon_entries_are_frames(pillow_modes):
    path = ROOT / "fuzz" / "corpus" / "ico-pal4-rgba32-mono.ico"
    entries = orlevane.open(path).images
    with Image.open(path) as im:
        assert im.format == "ICO" and im.n_frames == len(entries) > 1
        first = im.tell()
        assert np.array_equal(np.asarray(im), orlevane.read(path))
        for index, entry in enumerate(entries):
            im.seek(index)
            assert im.tell() == index and im.size == (entry.width, entry.height) and im.mode == "RGBA"
            assert np.array_equal(np.asarray(im), orlevane.read(path, image=index))
        with pytest.raises(EOFError):
            im.seek(len(entries))
        assert first == max(range(len(entries)), key=lambda i: (entries[i].width * entries[i].height,
                                                                  entries[i].bit_count))


def test_other_formats_and_saving_stay_pillows(pillow_modes, tmp_path):
    Image.new("RGB", (4, 4), (1, 2, 3)).save(tmp_path / "p.png")
    with Image.open(tmp_path / "p.png") as im:
        assert im.format == "PNG"
    with Image.open(ROOT / "data" / "ati.bmp") as im:
        im.save(tmp_path / "copy.bmp")
    assert np.array_equal(orlevane.read(tmp_path / "copy.bmp"), orlevane.read(ROOT / "data" / "ati.bmp"))
