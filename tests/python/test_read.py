"""tarqa.read against the native library, and its arguments."""

import io
from pathlib import Path

import numpy as np
import pytest

import tarqa
from conftest import ENCODED_CASES, SAMPLE, Unseekable

DTYPES = ["float64", "float32", "int32", "int16"]


def test_the_package_is_the_installed_one():
    # A source folder on the path would hide the installed package.
    parts = Path(tarqa.__file__).resolve().parts
    assert "site-packages" in parts or "dist-packages" in parts


def expected(native, data, channels, dtype):
    """What a read in `dtype` must give: the library's samples, int32 as the
    16-bit ones << 16, float64 as the float read's values."""
    if dtype == "float32":
        return native.read(data, channels, np.float32)
    s16 = native.read(data, channels, np.int16)
    if dtype == "int16":
        return s16
    if dtype == "int32":
        return s16.astype(np.int32) << 16
    return native.read(data, channels, np.float32).astype(np.float64)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("case", ["sample"] + [f"{r}-{c}" for r, c, _ in ENCODED_CASES])
def test_read_equals_the_native_library(native, encoded_files, case, dtype):
    if case == "sample":
        path, channels = SAMPLE, 2
    else:
        rate, channels = map(int, case.split("-"))
        path = encoded_files[(rate, channels)]
    data, samplerate = tarqa.read(path, dtype=dtype, always_2d=True)
    want = expected(native, path.read_bytes(), channels, dtype)
    assert samplerate == (44100 if case == "sample" else rate)
    assert data.dtype == np.dtype(dtype)
    assert data.shape == want.shape
    np.testing.assert_array_equal(data, want)


def test_float_samples_are_the_16_bit_ones_over_32768():
    s16, _ = tarqa.read(SAMPLE, dtype="int16")
    for dtype in ("float32", "float64"):
        data, _ = tarqa.read(SAMPLE, dtype=dtype)
        np.testing.assert_array_equal(data * 32768, s16)


@pytest.mark.parametrize(
    "kwargs, rows",
    [
        (dict(start=1000), slice(1000, None)),
        (dict(start=1000, stop=3001), slice(1000, 3001)),
        (dict(start=1000, frames=2001), slice(1000, 3001)),
        (dict(start=-5000), slice(-5000, None)),
        (dict(start=-5000, stop=-10), slice(-5000, -10)),
        (dict(stop=1), slice(0, 1)),
        (dict(start=3000, stop=1000), slice(3000, 3000)),
        # A block boundary (1920 frames per block), the frame before and
        # the one after; deep into the file; the last frame.
        (dict(start=1919, stop=1922), slice(1919, 1922)),
        (dict(start=200001, frames=7), slice(200001, 200008)),
        (dict(start=-1), slice(-1, None)),
        (dict(start=10**9), slice(0, 0)),
    ],
)
def test_start_and_stop_equal_slicing_a_full_read(kwargs, rows):
    full, _ = tarqa.read(SAMPLE, dtype="int16")
    part, _ = tarqa.read(SAMPLE, dtype="int16", **kwargs)
    np.testing.assert_array_equal(part, full[rows])


def test_frames_past_the_end_are_filled_only_with_fill_value():
    full, _ = tarqa.read(SAMPLE, dtype="float32")
    short, _ = tarqa.read(SAMPLE, start=-10, frames=25, dtype="float32")
    np.testing.assert_array_equal(short, full[-10:])
    filled, _ = tarqa.read(SAMPLE, start=-10, frames=25, dtype="float32", fill_value=0.5)
    assert filled.shape == (25, 2)
    np.testing.assert_array_equal(filled[:10], full[-10:])
    assert (filled[10:] == 0.5).all()


def test_out_is_filled_and_returned():
    full, _ = tarqa.read(SAMPLE, dtype="int16")
    out = np.full((300, 2), 7, np.int16)
    got, _ = tarqa.read(SAMPLE, start=500, out=out)
    assert got is out
    np.testing.assert_array_equal(out, full[500:800])
    # More room than frames left: a view of the frames read, the rest
    # untouched; with fill_value the rest filled.
    out[:] = 7
    got, _ = tarqa.read(SAMPLE, start=-100, out=out)
    assert got.base is out and len(got) == 100
    np.testing.assert_array_equal(got, full[-100:])
    assert (out[100:] == 7).all()
    got, _ = tarqa.read(SAMPLE, start=-100, out=out, fill_value=-1)
    assert got is out and (out[100:] == -1).all()


@pytest.mark.parametrize(
    "out, error",
    [
        (np.zeros((10, 3), np.float32), ValueError),  # channels
        (np.zeros(20, np.float32), ValueError),  # 1-D for stereo
        (np.zeros((10, 2), np.uint8), ValueError),  # dtype
        (np.zeros((2, 10), np.float32).T, ValueError),  # not C-contiguous
        ([[0.0, 0.0]], TypeError),  # not an array
    ],
)
def test_an_unusable_out_is_refused(out, error):
    with pytest.raises(error):
        tarqa.read(SAMPLE, out=out)


def test_mono_is_one_dimensional_unless_always_2d(encoded_files):
    path = encoded_files[(8000, 1)]
    flat, _ = tarqa.read(path)
    square, _ = tarqa.read(path, always_2d=True)
    assert flat.ndim == 1 and square.shape == (len(flat), 1)
    np.testing.assert_array_equal(flat, square[:, 0])


def test_dtype_may_be_given_as_a_numpy_type():
    a, _ = tarqa.read(SAMPLE, stop=100, dtype=np.int16)
    b, _ = tarqa.read(SAMPLE, stop=100, dtype="int16")
    np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("dtype", ["uint8", "complex64", "float16", "int64", "nonsense", 3])
def test_another_dtype_is_a_value_error_naming_the_supported_ones(dtype):
    with pytest.raises(ValueError, match="float64.*float32.*int32.*int16"):
        tarqa.read(SAMPLE, dtype=dtype)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(frames=10, stop=20), TypeError),
        (dict(start=1.5), TypeError),
        (dict(frames="10"), TypeError),
    ],
)
def test_bad_positions_are_refused(kwargs, error):
    with pytest.raises(error):
        tarqa.read(SAMPLE, **kwargs)


def opened_as(kind, data):
    if kind == "path":
        return SAMPLE
    if kind == "pathlike":
        return Path(SAMPLE)
    if kind == "str":
        return str(SAMPLE)
    if kind == "open file":
        return open(SAMPLE, "rb")
    if kind == "unbuffered file":
        return open(SAMPLE, "rb", buffering=0)
    if kind == "BytesIO":
        return io.BytesIO(data)
    if kind == "unseekable":
        return Unseekable(data)
    if kind == "unseekable, 7 bytes a read":
        return Unseekable(data, chunk=7)
    raise AssertionError(kind)


KINDS = [
    "path",
    "pathlike",
    "str",
    "open file",
    "unbuffered file",
    "BytesIO",
    "unseekable",
    "unseekable, 7 bytes a read",
]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("kwargs", [{}, dict(start=100000, stop=123456)])
def test_every_kind_of_file_gives_the_same_data(sample_bytes, kind, kwargs):
    want, _ = tarqa.read(SAMPLE, dtype="int16", **kwargs)
    file = opened_as(kind, sample_bytes)
    got, samplerate = tarqa.read(file, dtype="int16", **kwargs)
    assert samplerate == 44100
    np.testing.assert_array_equal(got, want)


def test_a_file_object_is_read_from_where_it_stands(sample_bytes):
    want, _ = tarqa.read(SAMPLE, dtype="int16")
    stream = io.BytesIO(b"leading bytes" + sample_bytes)
    stream.seek(len(b"leading bytes"))
    # Seeks inside the file count from where it stood at open.
    got, _ = tarqa.read(stream, dtype="int16", start=50000)
    np.testing.assert_array_equal(got, want[50000:])
    assert not stream.closed


def test_read_method_of_a_file_object_without_readinto(sample_bytes):
    class ReadOnly:
        def __init__(self, data):
            self._stream = io.BytesIO(data)

        def read(self, size=-1):
            return self._stream.read(min(size, 1000))

    want, _ = tarqa.read(SAMPLE, dtype="int16")
    got, _ = tarqa.read(ReadOnly(sample_bytes), dtype="int16")
    np.testing.assert_array_equal(got, want)
