"""Fixtures of the Python package's tests.

The tests import the installed package ``tarqa`` (run pytest from a folder
where the source tree's ``python/`` is not on the path). What the package
delivers is checked against the native library itself, loaded with ctypes
from the Linux build: ``TARQA_NATIVE_LIBRARY`` names it, by default
``build/dev/bin/libtarqa.so`` of this repository.
"""

import ctypes
import os
import struct
from pathlib import Path

import numpy as np
import pytest


TOP = Path(__file__).resolve().parents[2]
SAMPLE = TOP / "examples" / "sample.tarqa"

# The container's facts the damage fixtures need: a 24-byte header, 16-bit
# seek entries (their count at byte 20), blocks of a 4-byte header (sync
# word, payload size).
HEADER_BYTES = 24
SEEK_COUNT_OFFSET = 20
SEEK_ENTRY_BYTES = 2
BLOCK_HEADER_BYTES = 4


class NativeLibrary:
    """The tarqa library through ctypes: whole-file reads as the C API
    delivers them, and its in-memory encoder."""

    def __init__(self, path):
        lib = ctypes.CDLL(str(path))
        lib.tarqa_open_memory.restype = ctypes.c_void_p
        lib.tarqa_open_memory.argtypes = [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.c_int),
        ]
        lib.tarqa_length.restype = ctypes.c_int64
        lib.tarqa_length.argtypes = [ctypes.c_void_p]
        for name in ("tarqa_read_s16", "tarqa_read_float"):
            getattr(lib, name).restype = ctypes.c_long
            getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
        lib.tarqa_close.argtypes = [ctypes.c_void_p]
        lib.tarqa_encoder_open_memory.restype = ctypes.c_void_p
        lib.tarqa_encoder_open_memory.argtypes = [
            ctypes.c_void_p,
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.c_int),
        ]
        lib.tarqa_encoder_write_s16.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
        lib.tarqa_encoder_finish.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.tarqa_encoder_output.argtypes = [
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
        ]
        lib.tarqa_encoder_close.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def read(self, data, channels, dtype):
        """The whole file `data` (bytes) as the library's 16-bit or float
        read delivers it, in one call per 4096 frames."""
        lib = self.lib
        error = ctypes.c_int()
        handle = lib.tarqa_open_memory(data, len(data), None, ctypes.byref(error))
        assert handle, f"native open failed: {error.value}"
        try:
            out = np.zeros((lib.tarqa_length(handle), channels), dtype)
            read = lib.tarqa_read_s16 if dtype == np.int16 else lib.tarqa_read_float
            done = 0
            while done < len(out):
                n = read(handle, out[done:].ctypes.data, min(4096, len(out) - done))
                assert n > 0, f"native read stopped at {done} of {len(out)}: {n}"
                done += n
            return out
        finally:
            lib.tarqa_close(handle)

    def encode(self, pcm, samplerate, quality):
        """The container the library's memory encoder makes of int16 `pcm`
        (frames, channels) at `quality`."""
        lib = self.lib
        # tarqa_encoder_settings: size, channels, rate, bitrate, quality
        # (32 bits each), then expected_frames (64 bits, 8-aligned).
        settings = struct.pack("<IIIIiIQ", 32, pcm.shape[1], samplerate, 0, quality, 0, 0)
        error = ctypes.c_int()
        encoder = lib.tarqa_encoder_open_memory(settings, None, ctypes.byref(error))
        assert encoder, f"native encoder open failed: {error.value}"
        try:
            pcm = np.ascontiguousarray(pcm, np.int16)
            assert lib.tarqa_encoder_write_s16(encoder, pcm.ctypes.data, len(pcm)) == 0
            assert lib.tarqa_encoder_finish(encoder, None) == 0
            data = ctypes.c_void_p()
            size = ctypes.c_size_t()
            assert lib.tarqa_encoder_output(encoder, ctypes.byref(data), ctypes.byref(size)) == 0
            return ctypes.string_at(data, size.value)
        finally:
            lib.tarqa_encoder_close(encoder)


@pytest.fixture(scope="session")
def native():
    path = Path(os.environ.get("TARQA_NATIVE_LIBRARY", TOP / "build" / "dev" / "bin" / "libtarqa.so"))
    if not path.exists():
        pytest.fail(f"the native library {path} is missing: build the dev preset first")
    return NativeLibrary(path)


def music_like(samplerate, channels, seconds, seed):
    """Deterministic material with tones, a beat and noise bursts, peaking
    near -1 dBFS, as int16 (frames, channels)."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(samplerate * seconds)) / samplerate
    out = np.empty((len(t), channels))
    for c in range(channels):
        tone = sum(
            np.sin(2 * np.pi * f * (1 + 0.01 * c) * t) / (k + 1)
            for k, f in enumerate((110.0, 220.0, 330.0, 440.0 * (1 + c % 3 / 4)))
        )
        beat = np.exp(-((t * 2) % 1.0) * 30) * rng.standard_normal(len(t))
        bursts = (np.sin(2 * np.pi * 1.3 * t) > 0.6) * rng.standard_normal(len(t)) * 0.3
        out[:, c] = tone + beat + bursts
    out *= 0.89 / np.abs(out).max()
    return np.round(out * 32767).astype(np.int16)


# Encoded files of every frame length and several channel counts: (rate,
# channels, seconds). Lengths are not whole numbers of blocks.
ENCODED_CASES = [(8000, 1, 1.37), (22050, 3, 1.11), (48000, 2, 0.93), (44100, 8, 0.61)]


@pytest.fixture(scope="session")
def encoded_files(tmp_path_factory, native):
    """Paths of files the library's encoder made, by case."""
    folder = tmp_path_factory.mktemp("encoded")
    files = {}
    for rate, channels, seconds in ENCODED_CASES:
        pcm = music_like(rate, channels, seconds, seed=rate + channels)
        path = folder / f"{rate}-{channels}.tarqa"
        path.write_bytes(native.encode(pcm, rate, 5))
        files[(rate, channels)] = path
    return files


@pytest.fixture(scope="session")
def sample_bytes():
    return SAMPLE.read_bytes()


def block_offsets(data):
    """The offsets of a container's block headers, walked from its head."""
    entries = struct.unpack_from("<I", data, SEEK_COUNT_OFFSET)[0]
    offset = HEADER_BYTES + SEEK_ENTRY_BYTES * entries
    offsets = []
    while offset + BLOCK_HEADER_BYTES <= len(data):
        offsets.append(offset)
        offset += BLOCK_HEADER_BYTES + struct.unpack_from("<H", data, offset + 2)[0]
    return offsets


class Unseekable:
    """A binary stream that only reads, as a pipe does."""

    def __init__(self, data, chunk=None):
        self._data = memoryview(data)
        self._at = 0
        self._chunk = chunk

    def readable(self):
        return True

    def seekable(self):
        return False

    def readinto(self, buffer):
        n = min(len(buffer), len(self._data) - self._at)
        if self._chunk:
            n = min(n, self._chunk)
        buffer[:n] = self._data[self._at : self._at + n]
        self._at += n
        return n
