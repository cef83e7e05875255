"""TarqaFile: positions, reads in pieces, an input that cannot seek, info."""

import io

import numpy as np
import pytest

import tarqa
from conftest import SAMPLE, Unseekable


@pytest.fixture(scope="module")
def full():
    return tarqa.read(SAMPLE, dtype="int16")[0]


def test_seek_with_every_whence_returns_the_new_position(full):
    with tarqa.TarqaFile(SAMPLE) as f:
        assert (f.samplerate, f.channels, f.frames, len(f)) == (44100, 2, 264600, 264600)
        # Each move follows a read of 1500 frames from the position before.
        moves = [
            ((1000,), 1000),
            ((500, tarqa.SEEK_CUR), 1000 + 1500 + 500),
            ((-2000, tarqa.SEEK_CUR), 3000 + 1500 - 2000),
            ((-10, tarqa.SEEK_END), 264590),
            ((0, tarqa.SEEK_END), 264600),
            ((10**8,), 264600),  # past the end: the end
            ((0,), 0),
        ]
        for args, position in moves:
            assert f.seek(*args) == position
            assert f.tell() == position
            got = f.read(1500, dtype="int16")
            np.testing.assert_array_equal(got, full[position : position + 1500])
            assert f.tell() == position + len(got)


def test_reads_in_pieces_join_to_the_full_read(full):
    with tarqa.TarqaFile(SAMPLE) as f:
        pieces = [f.read(n, dtype="int16") for n in (1, 1919, 1920, 1921, 77777)]
        pieces.append(f.read(dtype="int16"))
        assert len(f.read(10, dtype="int16")) == 0  # at the end
    np.testing.assert_array_equal(np.concatenate(pieces), full)


@pytest.mark.parametrize(
    "args, error",
    [((-1,), ValueError), ((-1, tarqa.SEEK_END, 0), TypeError), ((0, 7), ValueError),
     ((1.0,), TypeError), ((-264601, tarqa.SEEK_END), ValueError)],
)
def test_bad_seeks_are_refused(args, error):
    with tarqa.TarqaFile(SAMPLE) as f:
        with pytest.raises(error):
            f.seek(*args)


def test_an_unseekable_stream_decodes_and_refuses_seeks(sample_bytes, full):
    with tarqa.TarqaFile(Unseekable(sample_bytes)) as f:
        assert not f.seekable()
        assert f.frames == 264600
        head = f.read(1000, dtype="int16")
        with pytest.raises(tarqa.TarqaError, match="cannot seek") as caught:
            f.seek(0)
        assert caught.value.code < 0
        # The refused seek changes nothing: reading goes on.
        rest = f.read(dtype="int16")
    np.testing.assert_array_equal(np.concatenate([head, rest]), full)


def test_a_closed_file_refuses_use():
    f = tarqa.TarqaFile(SAMPLE)
    f.close()
    f.close()  # twice is fine
    assert f.closed
    for call in (f.read, f.tell, lambda: f.seek(0), f.seekable):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_closing_leaves_a_file_object_open(sample_bytes):
    stream = io.BytesIO(sample_bytes)
    with tarqa.TarqaFile(stream) as f:
        f.read(10)
    assert not stream.closed


def test_only_read_mode_is_offered():
    with pytest.raises(ValueError, match="mode"):
        tarqa.TarqaFile(SAMPLE, mode="w")


def test_info_reports_the_file_and_reads_well():
    i = tarqa.info(SAMPLE)
    assert (i.samplerate, i.channels, i.frames, i.duration) == (44100, 2, 264600, 6.0)
    assert i.file_size == SAMPLE.stat().st_size
    assert i.bitrate == i.file_size * 8 // 6
    assert i.block_frames == 1920
    assert i.blocks is None or i.blocks == -(-264600 // 1920)
    text = repr(i)
    for line in ("samplerate: 44100 Hz", "channels: 2", "duration: 6.000 s", "frames: 264600"):
        assert line in text.splitlines()
    assert text.splitlines()[0] == str(SAMPLE)


def test_help_reads_like_a_reference():
    doc = tarqa.read.__doc__
    for part in ("Parameters", "Returns", "dtype : {'float64', 'float32', 'int32', 'int16'}",
                 "always_2d", "fill_value", "out"):
        assert part in doc
