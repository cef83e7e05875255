"""Speed of tarqa.read against the C library's reads, side by side.

Reads a 60-second stereo file into a fresh array, in interleaved rounds:
tarqa.read with dtype='int16' against the library's tarqa_read_s16, with
'float32' against tarqa_read_float (the C side through ctypes on
libtarqa.so: open the path, allocate the buffer, one read call, close);
tarqa.read with 'float64', which the library never makes; four threads
reading four such files against one thread reading them in turn (and the
same through ctypes, the library's own scaling on the machine); and, for
context, soundfile.read of the same audio as FLAC and as WAV. Figures are
the median of the rounds.

    python read_speed.py LIBTARQA [--rounds N]
"""

import argparse
import ctypes
import statistics
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import soundfile

import tarqa

SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "sample.tarqa"
SECONDS = 60


def c_reader(library):
    lib = ctypes.CDLL(library)
    lib.tarqa_open_path.restype = ctypes.c_void_p
    lib.tarqa_open_path.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.tarqa_get_info.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.tarqa_length.restype = ctypes.c_int64
    lib.tarqa_length.argtypes = [ctypes.c_void_p]
    for name in ("tarqa_read_s16", "tarqa_read_float"):
        getattr(lib, name).restype = ctypes.c_long
        getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
    lib.tarqa_close.argtypes = [ctypes.c_void_p]

    def read(path, dtype):
        handle = lib.tarqa_open_path(str(path).encode(), None, None, None)
        frames = lib.tarqa_length(handle)
        out = np.empty((frames, 2), dtype)  # malloc'd, untouched, as a fresh C buffer
        call = lib.tarqa_read_s16 if dtype == np.int16 else lib.tarqa_read_float
        got = call(handle, out.ctypes.data, frames)
        lib.tarqa_close(handle)
        assert got == frames
        return out

    return read


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def make_files(folder):
    """Four different 60-second stereo files of the sample's audio (shifted
    loops), coded at 128 kbit/s, and the first as FLAC and WAV."""
    pcm, rate = tarqa.read(SAMPLE, dtype="int16")
    paths = []
    for k in range(4):
        loop = np.concatenate([np.roll(pcm, 7919 * (k + i), axis=0) for i in range(10)])
        path = folder / f"{k}.tarqa"
        tarqa.write(path, loop[: rate * SECONDS], rate, bitrate=128)
        paths.append(path)
    decoded, _ = tarqa.read(paths[0], dtype="int16")
    flac, wav = folder / "0.flac", folder / "0.wav"
    soundfile.write(flac, decoded, rate, subtype="PCM_16")
    soundfile.write(wav, decoded, rate, subtype="PCM_16")
    return paths, flac, wav


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library", help="libtarqa.so of an optimised build")
    parser.add_argument("--rounds", type=int, default=21)
    args = parser.parse_args()
    c_read = c_reader(args.library)

    with tempfile.TemporaryDirectory() as tmp:
        paths, flac, wav = make_files(Path(tmp))
        path = paths[0]
        info = tarqa.info(path)
        print(
            f"file: {info.duration:.1f} s, {info.channels} channels, {info.samplerate} Hz, "
            f"{info.bitrate / 1000:.1f} kbit/s, {info.file_size} bytes"
        )
        # The same samples on both sides.
        assert np.array_equal(tarqa.read(path, dtype="int16")[0], c_read(path, np.int16))
        assert np.array_equal(tarqa.read(path, dtype="float32")[0], c_read(path, np.float32))

        def sequential():
            for p in paths:
                tarqa.read(p, dtype="int16")

        pool = ThreadPoolExecutor(4)

        def threaded():
            list(pool.map(lambda p: tarqa.read(p, dtype="int16"), paths))

        # The library's own scaling on this machine, for comparison: ctypes
        # lets the GIL go during the calls too.
        def c_sequential():
            for p in paths:
                c_read(p, np.int16)

        def c_threaded():
            list(pool.map(lambda p: c_read(p, np.int16), paths))

        cases = {
            "c int16": lambda: c_read(path, np.int16),
            "python int16": lambda: tarqa.read(path, dtype="int16"),
            "c float32": lambda: c_read(path, np.float32),
            "python float32": lambda: tarqa.read(path, dtype="float32"),
            "python float64": lambda: tarqa.read(path, dtype="float64"),
            "4 files one at a time": sequential,
            "4 files on 4 threads": threaded,
            "c 4 files one at a time": c_sequential,
            "c 4 files on 4 threads": c_threaded,
            "soundfile FLAC int16": lambda: soundfile.read(flac, dtype="int16"),
            "soundfile WAV int16": lambda: soundfile.read(wav, dtype="int16"),
            "soundfile FLAC float32": lambda: soundfile.read(flac, dtype="float32"),
            "soundfile WAV float32": lambda: soundfile.read(wav, dtype="float32"),
        }
        times = {name: [] for name in cases}
        for case in cases.values():  # warm-up
            case()
        for r in range(args.rounds):
            # Interleaved, the order turned each round.
            names = list(cases) if r % 2 == 0 else list(reversed(cases))
            for name in names:
                times[name].append(timed(cases[name]))
        pool.shutdown()

    median = {name: statistics.median(t) for name, t in times.items()}
    for name, t in median.items():
        files = 4 if "4 files" in name else 1
        print(f"{name}: {t * 1000:.2f} ms ({SECONDS * files / t:.0f}x realtime)")
    print(f"ratio python/c int16: {median['python int16'] / median['c int16']:.3f}")
    print(f"ratio python/c float32: {median['python float32'] / median['c float32']:.3f}")
    print(f"ratio python float64/c float32: {median['python float64'] / median['c float32']:.3f}")
    print(
        "ratio 4 files one at a time/on 4 threads: "
        f"{median['4 files one at a time'] / median['4 files on 4 threads']:.2f}"
    )
    print(
        "ratio c 4 files one at a time/on 4 threads: "
        f"{median['c 4 files one at a time'] / median['c 4 files on 4 threads']:.2f}"
    )
    for kind in ("FLAC", "WAV"):
        for dtype in ("int16", "float32"):
            print(
                f"ratio soundfile {kind}/python {dtype}: "
                f"{median[f'soundfile {kind} {dtype}'] / median[f'python {dtype}']:.3f}"
            )


if __name__ == "__main__":
    main()
