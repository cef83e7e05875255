"""Errors: missing files, inputs that are not tarqa files, damaged files,
file objects that fail, bad arguments."""

import io

import numpy as np
import pytest

import tarqa
from conftest import HEADER_BYTES, SAMPLE, Unseekable, block_offsets


def test_a_missing_path_is_file_not_found(tmp_path):
    missing = tmp_path / "nothing here.tarqa"
    with pytest.raises(FileNotFoundError) as caught:
        tarqa.read(missing)
    assert caught.value.filename == str(missing)
    with pytest.raises(FileNotFoundError):
        tarqa.info(str(missing))


@pytest.mark.parametrize(
    "data, code",
    [
        (b"RIFF" + bytes(200), -3),  # not a tarqa file
        (bytes(range(256)) * 4, -3),
        (b"", -4),  # ends inside the header
        ("head", -4),  # the sample's header and half its seek table
    ],
)
def test_inputs_that_are_not_readable_containers(sample_bytes, tmp_path, data, code):
    if data == "head":
        data = sample_bytes[: HEADER_BYTES + 100]
    path = tmp_path / "input.tarqa"
    path.write_bytes(data)
    for file in (path, io.BytesIO(data), Unseekable(data)):
        with pytest.raises(tarqa.TarqaError) as caught:
            tarqa.read(file)
        assert isinstance(caught.value, RuntimeError)
        assert caught.value.code == code
        assert str(caught.value) in ("Not a tarqa file", "The file ends inside its header or seek table")


def damaged(sample_bytes, how):
    data = bytearray(sample_bytes)
    blocks = block_offsets(sample_bytes)
    if how == "sync word":
        at = blocks[len(blocks) // 2]
        data[at : at + 2] = b"\0\0"
    elif how == "garbage":
        at = blocks[len(blocks) // 2] + 1
        data[at:at] = bytes(range(7, 250))
    elif how == "truncated":
        data = data[: blocks[len(blocks) // 2] + 20]
    return bytes(data)


@pytest.mark.parametrize("how", ["sync word", "garbage", "truncated"])
def test_a_damaged_file_raises_tarqa_error_saying_where(sample_bytes, how):
    data = damaged(sample_bytes, how)
    middle = len(block_offsets(sample_bytes)) // 2
    for read in (
        lambda: tarqa.read(io.BytesIO(data)),
        lambda: list(tarqa.blocks(io.BytesIO(data), 10000)),
    ):
        with pytest.raises(tarqa.TarqaError, match="lost at block") as caught:
            read()
        error = caught.value
        assert error.code == -8
        # The block framed before the damaged one cannot be told framed
        # either.
        assert middle - 1 <= error.block <= middle + 1
        assert error.byte_offset > 0


@pytest.mark.parametrize("how", ["sync word", "garbage", "truncated"])
def test_tarqafile_reads_on_after_a_loss(sample_bytes, how):
    full, _ = tarqa.read(SAMPLE, dtype="int16")
    data = damaged(sample_bytes, how)
    pieces, errors = [], 0
    with tarqa.TarqaFile(io.BytesIO(data)) as f:
        while errors < 5:
            try:
                piece = f.read(dtype="int16")
            except tarqa.TarqaError:
                errors += 1
                continue
            if len(piece) == 0:
                break
            pieces.append(piece)
    assert 1 <= errors < 5
    # The frames before the loss come first, in a short read.
    before = pieces[0]
    assert 0 < len(before) < len(full)
    np.testing.assert_array_equal(before, full[: len(before)])
    if how == "truncated":
        assert len(pieces) == 1
        return
    # Decoding picks up again within a few blocks: a stretch of what
    # follows is the full decode's at some place after the loss.
    assert len(pieces) == 2
    after = pieces[1]
    probe = after[4000:5000]
    places = [
        d
        for d in range(len(before), len(before) + 4 * 1920)
        if np.array_equal(full[d + 4000 : d + 5000], probe)
    ]
    assert places, "no stretch after the loss matches the full decode"


class Failing(io.RawIOBase):
    """A stream whose read fails after `good` bytes."""

    def __init__(self, data, good):
        self._data = data
        self._at = 0
        self._good = good

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._at >= self._good:
            raise OSError(5, "the device went away")
        n = min(len(buffer), self._good - self._at)
        buffer[:n] = self._data[self._at : self._at + n]
        self._at += n
        return n


@pytest.mark.parametrize("good", [0, 10, 30000])
def test_an_exception_of_a_file_object_reaches_the_caller(sample_bytes, good):
    with pytest.raises(OSError, match="the device went away"):
        tarqa.read(Failing(sample_bytes, good))


def test_a_text_file_is_a_type_error(tmp_path):
    path = tmp_path / "text.txt"
    path.write_text("hello")
    with open(path) as text:
        with pytest.raises(TypeError, match="binary"):
            tarqa.read(text)


def test_a_path_with_a_null_byte_is_a_value_error(tmp_path):
    # Cut at the null byte, it would name another file.
    (tmp_path / "a").write_bytes(SAMPLE.read_bytes())
    with pytest.raises(ValueError, match="null"):
        tarqa.read(str(tmp_path / "a") + "\0.tarqa")
    with pytest.raises(ValueError, match="null"):
        tarqa.write(str(tmp_path / "a") + "\0.tarqa", np.zeros((10, 1), np.int16), 8000)


@pytest.mark.parametrize("file", [42, 3.5, None, object()])
def test_something_that_is_no_file_is_a_type_error(file):
    with pytest.raises(TypeError):
        tarqa.read(file)


def test_a_directory_is_refused(tmp_path):
    with pytest.raises((OSError, tarqa.TarqaError)):
        tarqa.read(tmp_path)


def test_nothing_is_printed(capfd, sample_bytes):
    with pytest.raises(tarqa.TarqaError):
        tarqa.read(io.BytesIO(damaged(sample_bytes, "sync word")))
    with pytest.raises(tarqa.TarqaError):
        tarqa.read(io.BytesIO(b"junk" * 10))
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")
