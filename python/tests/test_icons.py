"""Icons and cursors written from arrays, read back by the library and by Pillow's own
reader; animated cursors read step by step with their display times."""

import io
import struct

import numpy as np
import pytest
from PIL import Image

import orlevane
from conftest import picture


def entries():
    translucent = picture(16, 16, 4, seed=1)
    translucent[::3, ::2, 3] = 0
    wide = picture(20, 300, 4, seed=4).astype(np.uint16) * 257
    return [translucent, picture(32, 32, 3, seed=2), picture(48, 48, 1, seed=3), wide]


def as_rgba8(array):
    if array.dtype == np.uint16:
        return ((array.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
    if array.ndim == 2:
        array = np.stack([array] * 3, axis=2)
    if array.shape[2] == 3:
        array = np.concatenate([array, np.full(array.shape[:2] + (1,), 255, np.uint8)], axis=2)
    return array


# Pillow warns of the 300 x 20 entry, whose directory says 0 (256) for its width.
@pytest.mark.filterwarnings("ignore:Image was not the expected size")
def test_every_entry_reads_back_the_same(tmp_path):
    arrays = entries()
    path = tmp_path / "app.ico"
    orlevane.write_icon(path, arrays, kinds=["bmp", "auto", "png", "auto"])
    opened = orlevane.open(path)
    assert [(i.width, i.height) for i in opened.images] == [(16, 16), (32, 32), (48, 48), (300, 20)]
    assert [i.kind for i in opened.images] == ["rgb32", "rgb24", "png", "png"]
    for k, array in enumerate(arrays):
        assert np.array_equal(orlevane.read(path, image=k), as_rgba8(array)), k
    # Pillow's own reader, entry by entry (its sizes under 256).
    with Image.open(path) as im:
        for array in arrays[:3]:
            size = (array.shape[1], array.shape[0])
            assert np.array_equal(np.asarray(im.ico.getimage(size).convert("RGBA")), as_rgba8(array))
    # To a file object: the same bytes.
    out = io.BytesIO()
    orlevane.write_icon(out, arrays, kinds=["bmp", "auto", "png", "auto"])
    assert out.getvalue() == path.read_bytes()


def test_cursors_keep_their_hotspots():
    arrays = entries()[:2]
    out = io.BytesIO()
    orlevane.write_icon(out, arrays, cursor=True, hotspots=[(3, 15), (31, 0)])
    data = out.getvalue()
    assert [orlevane.info(data, image=k).hotspot for k in (0, 1)] == [(3, 15), (31, 0)]
    assert orlevane.info(data).container == "cur"


@pytest.mark.parametrize("arguments, error", [
    (dict(arrays=[]), ValueError),
    (dict(arrays=np.zeros((4, 4, 4), np.uint8)), TypeError),
    (dict(arrays=[b"\0" * 64]), TypeError),
    (dict(arrays=[np.zeros((0, 4, 4), np.uint8)]), ValueError),
    (dict(arrays=[np.zeros((4, 4, 4), np.float32)]), TypeError),
    (dict(arrays=[np.zeros((4, 4, 4), np.uint8)], hotspots=[(0, 0)]), ValueError),
    (dict(arrays=[np.zeros((4, 4, 4), np.uint8)], cursor=True, hotspots=[(4, 0)]), ValueError),
    (dict(arrays=[np.zeros((4, 4, 4), np.uint8)], cursor=True, hotspots=[(0, 0), (1, 1)]), ValueError),
    (dict(arrays=[np.zeros((4, 4, 4), np.uint8)], kinds=["jpeg"]), ValueError),
    (dict(arrays=[np.zeros((4, 4, 4), np.uint8)], kinds="bmp"), TypeError),
])
def test_bad_arguments_are_refused(tmp_path, arguments, error):
    target = tmp_path / "x.ico"
    with pytest.raises(error):
        orlevane.write_icon(target, **arguments)
    assert not target.exists()


def ani(frames, seq=None, rate=None, jiffies=10):
    """An animated cursor of those icon or cursor files."""
    def chunk(name, data):
        return name + struct.pack("<I", len(data)) + data + b"\0" * (len(data) % 2)
    steps = len(seq) if seq else len(frames)
    body = b"ACON" + chunk(b"anih", struct.pack("<9I", 36, len(frames), steps, 0, 0, 0, 0, jiffies,
                                                1 | (2 if seq else 0)))
    if rate:
        body += chunk(b"rate", struct.pack(f"<{len(rate)}I", *rate))
    if seq:
        body += chunk(b"seq ", struct.pack(f"<{len(seq)}I", *seq))
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", f) for f in frames))
    return chunk(b"RIFF", body)


def test_animated_cursors_step_by_step():
    arrays = entries()[:2]
    frames = []
    for k, array in enumerate(arrays):
        out = io.BytesIO()
        orlevane.write_icon(out, [array], cursor=True, hotspots=[(k, k)])
        frames.append(out.getvalue())
    data = ani(frames, seq=[1, 0, 1], rate=[6, 12, 60])
    steps = orlevane.open(data).images
    assert [(s.container, s.width, s.hotspot, s.delay_ms) for s in steps] == [
        ("ani", 32, (1, 1), 100), ("ani", 16, (0, 0), 200), ("ani", 32, (1, 1), 1000)]
    for step, frame in enumerate([1, 0, 1]):
        assert np.array_equal(orlevane.read(data, image=step), as_rgba8(arrays[frame]))
    assert np.array_equal(orlevane.read(data), as_rgba8(arrays[1]))  # step 0
    assert orlevane.info(frames[0]).delay_ms == 0
    with pytest.raises(orlevane.BadHeaderError, match="step 1 shows frame 2 of 2"):
        orlevane.info(ani(frames, seq=[0, 2]))


def test_the_pillow_plugin_opens_animated_cursors():
    frames = []
    for array in entries()[:2]:
        out = io.BytesIO()
        orlevane.write_icon(out, [array], cursor=True)
        frames.append(out.getvalue())
    before = dict(Image.OPEN), list(Image.ID)
    orlevane.pillow.register()
    try:
        with Image.open(io.BytesIO(ani(frames, jiffies=3))) as im:
            assert (im.format, im.n_frames, im.is_animated, im.info["duration"]) == ("ANI", 2, True, 50)
            assert im.size == (16, 16)
            im.seek(1)
            assert im.size == (32, 32)
    finally:
        Image.OPEN.clear()
        Image.OPEN.update(before[0])
        Image.ID[:] = before[1]
