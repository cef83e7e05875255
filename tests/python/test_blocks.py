"""tarqa.blocks and TarqaFile.blocks against slicing a full read."""

import numpy as np
import pytest

import tarqa
from conftest import SAMPLE


@pytest.fixture(scope="module")
def full():
    return tarqa.read(SAMPLE, dtype="int16")[0]


def sliced(full, start, stop, blocksize, overlap):
    """The blocks slicing gives: each starts blocksize - overlap frames
    after the one before, the last ends at the range's end."""
    part = full[start:stop]
    blocks = []
    at = 0
    while True:
        blocks.append(part[at : at + blocksize])
        if at + blocksize >= len(part):
            return blocks
        at += blocksize - overlap


# (blocksize, overlap, start, stop): frames a whole number of hops and not,
# an overlap of more than half a block, a block larger than the range, a
# range ending one frame into a block.
CASES = [
    (1000, 0, 0, None),
    (1000, 100, 0, None),
    (4096, 3000, 5000, 60001),
    (512, 511, 100, 2100),
    (10000, 10, 264000, None),
    (1920, 960, 1919, 1920 * 4 + 1),
    (7, 3, 0, 7),
]


@pytest.mark.parametrize("blocksize, overlap, start, stop", CASES)
def test_blocks_with_overlap_equal_slicing(full, blocksize, overlap, start, stop):
    got = list(
        tarqa.blocks(SAMPLE, blocksize, overlap, start=start, stop=stop, dtype="int16")
    )
    want = sliced(full, start, stop, blocksize, overlap)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)


def test_blocks_are_independent_arrays(full):
    got = list(tarqa.blocks(SAMPLE, 1000, 500, stop=5000, dtype="int16"))
    # Kept blocks are not overwritten by the ones after them.
    np.testing.assert_array_equal(got[0], full[:1000])
    assert got[0].base is None or got[0].base is not got[1].base


def test_fill_value_pads_every_block_to_blocksize(full):
    got = list(tarqa.blocks(SAMPLE, 1000, 200, start=-1500, dtype="int16", fill_value=-3))
    assert [len(b) for b in got] == [1000, 1000]
    np.testing.assert_array_equal(got[0], full[-1500:-500])
    np.testing.assert_array_equal(got[1][:700], full[-700:])
    assert (got[1][700:] == -3).all()


def test_out_is_every_block(full):
    out = np.empty((1000, 2), np.int16)
    seen = []
    for block in tarqa.blocks(SAMPLE, overlap=250, start=2000, frames=2500, out=out):
        assert block is out or block.base is out
        seen.append(block.copy())
    want = sliced(full, 2000, 4500, 1000, 250)
    assert len(seen) == len(want)
    for g, w in zip(seen, want):
        np.testing.assert_array_equal(g, w)


def test_tarqafile_blocks_go_on_from_the_position(full):
    with tarqa.TarqaFile(SAMPLE) as f:
        f.seek(12345)
        got = list(f.blocks(3000, frames=7000, dtype="float32"))
        assert f.tell() == 12345 + 7000
    np.testing.assert_array_equal(np.concatenate(got), full[12345:19345] / np.float32(32768))


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(), TypeError),  # neither blocksize nor out
        (dict(blocksize=10, out=np.empty((10, 2))), TypeError),
        (dict(blocksize=0), ValueError),
        (dict(blocksize=10, overlap=10), ValueError),
        (dict(blocksize=10, overlap=-1), ValueError),
    ],
)
def test_bad_block_arguments_are_refused(kwargs, error):
    with pytest.raises(error):
        next(tarqa.blocks(SAMPLE, **kwargs))
