"""Decoding runs without the GIL: threads read files in parallel, and other
Python threads run while a read is in progress."""

import io
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import tarqa
from conftest import SAMPLE


@pytest.fixture(scope="module")
def four_files(tmp_path_factory):
    """Four different 20-second files: the sample's audio, shifted and at
    different qualities."""
    folder = tmp_path_factory.mktemp("threads")
    pcm, _ = tarqa.read(SAMPLE, dtype="int16")
    paths = []
    for k in range(4):
        long = np.concatenate([np.roll(pcm, 1000 * k, axis=0)] * 4)[: 44100 * 20]
        path = folder / f"{k}.tarqa"
        tarqa.write(path, long, 44100, quality=3 + k)
        paths.append(path)
    return paths


@pytest.mark.parametrize("dtype", ["int16", "float64"])
@pytest.mark.parametrize("kind", ["path", "BytesIO"])
def test_four_threads_read_what_one_at_a_time_reads(four_files, dtype, kind):
    def source(path):
        return path if kind == "path" else io.BytesIO(path.read_bytes())

    alone = [tarqa.read(source(p), dtype=dtype)[0] for p in four_files]
    for round_ in range(3):
        with ThreadPoolExecutor(4) as pool:
            together = list(pool.map(lambda p: tarqa.read(source(p), dtype=dtype)[0], four_files))
        for a, b in zip(alone, together):
            np.testing.assert_array_equal(a, b)


def test_threads_sharing_one_tarqafile_take_turns(four_files):
    full = tarqa.read(four_files[0], dtype="int16")[0]
    piece_frames, reads = 5000, 20
    with tarqa.TarqaFile(four_files[0]) as f:

        def reader(_):
            return [f.read(piece_frames, dtype="int16") for _ in range(reads)]

        with ThreadPoolExecutor(4) as pool:
            pieces = [p for got in pool.map(reader, range(4)) for p in got]
    # Each read is whole and starts where the one before it ended, so every
    # piece is one of the file's consecutive pieces, each read once.
    index = {bytes(full[k : k + piece_frames]): k // piece_frames
             for k in range(0, 4 * reads * piece_frames, piece_frames)}
    assert sorted(index.get(bytes(p), -1) for p in pieces) == list(range(4 * reads))


def test_another_thread_runs_while_a_long_read_decodes(four_files):
    # With a switch interval far longer than a read, the interpreter never
    # takes the GIL from the reading thread: the counting thread can only
    # count during the read if the read lets the GIL go.
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # lets the GIL go, so the reader gets it back

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=count)
    thread.start()
    try:
        while counter[0] == 0:
            time.sleep(0.001)
        sys.setswitchinterval(100.0)
        advanced = []
        for _ in range(10):
            with tarqa.TarqaFile(four_files[1]) as f:
                out = np.empty((f.frames, 2), np.int16)
                before = counter[0]
                f._decoder.read_into(out, f.frames)
                advanced.append(counter[0] - before)
            if advanced[-1] > 0:
                break
    finally:
        sys.setswitchinterval(interval)
        stop.set()
        thread.join()
    assert max(advanced) > 0, "no other thread ran during any of the reads"
