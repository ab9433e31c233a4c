"""The exceptions: a class for each failure, the library's reason, and bad arguments
refused before anything is read."""

import io
import struct

import pytest

import orlevane
from conftest import ROOT

FACE = (ROOT / "data" / "ati.bmp").read_bytes()


def bmp(width=4, height=4, bits=24, compression=0, pixels=None, header=40):
    """A BMP file: the file header, a header of `header` bytes, then the pixels."""
    row = (width * bits + 31) // 32 * 4
    data = pixels if pixels is not None else bytes(row * abs(height))
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(data), 2835, 2835, 0, 0)
    info += bytes(header - len(info))
    info += bytes(4 << bits) if bits <= 8 else b""  # a black palette of 2^bits entries
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(data), 0, 0, 14 + len(info)) + info + data


@pytest.mark.parametrize("data,cls,reason", [
    (FACE[:1000], orlevane.TruncatedError, "the file has 1000"),
    (bmp(bits=8, compression=1, pixels=bytes([0, 0, 0, 0])), orlevane.TruncatedError, "RLE8 stream ends in row 3"),
    (b"GIF89a" + bytes(100), orlevane.NotBmpError, ""),
    (bmp(header=44), orlevane.BadHeaderError, "44"),
    (bmp(bits=1, compression=3, header=64, pixels=b"\xff" * 16), orlevane.BadDataError, "Huffman stream"),
    (bmp(bits=24, compression=9), orlevane.UnsupportedError, ""),
    (bmp(width=70000, height=70000, pixels=b""), orlevane.TooLargeError, "70000 x 70000"),
], ids=["cut", "rle-ends", "gif", "header-44", "huffman", "compression-9", "huge"])
def test_each_failure_has_its_class_and_reason(data, cls, reason):
    with pytest.raises(cls, match=reason) as caught:
        orlevane.read(data)
    assert isinstance(caught.value, orlevane.Error) and isinstance(caught.value, ValueError)
    assert str(caught.value) and caught.value.status == cls.status


def test_files_that_cannot_be_opened_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        orlevane.read(tmp_path / "missing.bmp")
    assert caught.value.filename == str(tmp_path / "missing.bmp")
    with pytest.raises(OSError) as caught:
        orlevane.info(tmp_path)
    assert not isinstance(caught.value, orlevane.Error)


class Exploding(io.RawIOBase):
    """Gives `good` bytes of the face, then raises."""

    def __init__(self, good):
        self._data = FACE[:good]
        self._at = 0
        self.raised = 0

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._at >= len(self._data):
            self.raised += 1
            raise ConnectionResetError("the peer went away")
        n = min(len(buffer), len(self._data) - self._at)
        buffer[:n] = self._data[self._at:self._at + n]
        self._at += n
        return n


@pytest.mark.parametrize("good", [0, 20, 60, 5000])
def test_a_file_object_that_raises_passes_its_exception_on(good):
    stream = Exploding(good)
    with pytest.raises(ConnectionResetError, match="peer went away"):
        orlevane.read(stream)
    assert stream.raised == 1  # a failed source is not read again


@pytest.mark.parametrize("kwargs", [{"threads": -1}, {"image": -2}, {"max_pixels": -1}, {"max_pixels": 2**64},
                                    {"format": "RGBA"}, {"alpha": "pre"}, {"colour": "adobe"}])
def test_bad_values_raise_value_error_before_reading(kwargs):
    class Watched(io.BytesIO):
        def readinto(self, b):
            raise AssertionError("read before the arguments were checked")

        read = readinto

    with pytest.raises(ValueError):
        orlevane.read(Watched(FACE), **kwargs)


@pytest.mark.parametrize("kwargs", [{"threads": 1.5}, {"image": "0"}, {"format": 0}, {"alpha": None},
                                    {"max_pixels": True}])
def test_bad_types_raise_type_error(kwargs):
    with pytest.raises(TypeError):
        orlevane.read(FACE, **kwargs)


def test_a_path_with_a_nul_is_refused(tmp_path):
    (tmp_path / "a.bmp").write_bytes(FACE)
    with pytest.raises(ValueError, match="null"):
        orlevane.read(str(tmp_path / "a.bmp") + "\0.png")
    with pytest.raises(ValueError, match="null"):
        orlevane.write(str(tmp_path / "a.bmp") + "\0x", orlevane.read(FACE))
    assert (tmp_path / "a.bmp").read_bytes() == FACE


def test_sources_of_no_kind_raise_type_error():
    for source in (12, None, object(), ["a.bmp"]):
        with pytest.raises(TypeError):
            orlevane.read(source)
    with pytest.raises(TypeError, match="binary"):
        orlevane.read(io.StringIO("BM"))
