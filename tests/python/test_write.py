"""tarqa.write: the library's encoder from Python, to every kind of output."""

import io

import numpy as np
import pytest

import tarqa
from conftest import SAMPLE, music_like


@pytest.fixture(scope="module")
def pcm():
    return music_like(44100, 2, 1.3, seed=5)


def snr_db(reference, decoded):
    reference = reference.astype(np.float64)
    noise = reference - decoded.astype(np.float64)
    return 10 * np.log10((reference**2).sum() / (noise**2).sum())


def written(data, samplerate, **settings):
    out = io.BytesIO()
    tarqa.write(out, data, samplerate, **settings)
    return out.getvalue()


def test_int16_is_written_as_the_native_encoder_writes_it(native, pcm):
    for quality in (0, 5, 10):
        assert written(pcm, 44100, quality=quality) == native.encode(pcm, 44100, quality)
    # Without a bitrate or a quality: the default quality.
    assert written(pcm, 44100) == native.encode(pcm, 44100, tarqa.DEFAULT_QUALITY)
    assert tarqa.DEFAULT_QUALITY == 5


@pytest.fixture(scope="module")
def sample_pcm():
    return tarqa.read(SAMPLE, dtype="int16")[0]


def material(sample_pcm, rate, channels):
    """2.3 s of the bundled sample's music-like audio in `channels` channels
    (the stereo pair shifted for more), declared at `rate`."""
    shifted = [np.roll(sample_pcm, k * 5000, axis=0) for k in range(4)]
    return np.ascontiguousarray(np.concatenate(shifted, axis=1)[: int(rate * 2.3), :channels])


# The lowest SNR each quality reaches on that material over the cases
# below, measured (19.6, 32.7 and 74.9 dB), less 3 dB.
QUALITY_SNR = [(0, 16.5), (5, 29.5), (10, 71.5)]


@pytest.mark.parametrize("quality, snr", QUALITY_SNR)
@pytest.mark.parametrize("rate, channels", [(8000, 1), (44100, 2), (48000, 6)])
def test_write_then_read_round_trips_at_the_quality(sample_pcm, rate, channels, quality, snr):
    pcm = material(sample_pcm, rate, channels)
    data = written(pcm, rate, quality=quality)
    back, samplerate = tarqa.read(io.BytesIO(data), dtype="int16", always_2d=True)
    assert samplerate == rate
    assert back.shape == pcm.shape
    assert snr_db(pcm, back) >= snr
    if quality == 10:
        # Sample for sample: one frame off in either direction is far worse.
        for shift in (-1, 1):
            assert snr_db(pcm, back) >= snr_db(pcm, np.roll(back, shift, axis=0)) + 20


def test_a_bitrate_is_met_on_average(sample_pcm):
    for kbps in (64, 128, 256):
        data = written(sample_pcm, 44100, bitrate=kbps)
        info = tarqa.info(io.BytesIO(data))
        assert abs(info.bitrate / 1000 - kbps) / kbps < 0.05, (kbps, info.bitrate)


def test_float_samples_are_scaled_rounded_and_clipped_as_int16(pcm):
    reference = written(pcm, 44100)
    as_float = pcm / 32768.0
    for dtype in (np.float64, np.float32):
        assert written(as_float.astype(dtype), 44100) == reference, dtype
    # int32 by its upper 16 bits, as dtype='int32' reads them.
    assert written(pcm.astype(np.int32) << 16, 44100) == reference
    # Halves round up, beyond full scale clips, NaN is the lowest value.
    edges = np.array([0.5, 1.5, -0.5, -1.5, 40000, -40000, 32766.6, np.nan]) / 32768.0
    want = np.array([1, 2, 0, -1, 32767, -32768, 32767, -32768], np.int16)
    tile = lambda x: np.tile(x, 600)
    assert written(tile(edges), 8000, quality=10) == written(tile(want), 8000, quality=10)
    assert written(tile(edges).astype(np.float32), 8000, quality=10) == written(
        tile(want), 8000, quality=10
    )


def test_a_float_read_is_written_back_exactly(pcm):
    data = written(pcm, 44100, quality=10)
    floats, _ = tarqa.read(io.BytesIO(data), dtype="float32")
    ints, _ = tarqa.read(io.BytesIO(data), dtype="int16")
    assert written(floats, 44100, quality=10) == written(ints, 44100, quality=10)


class Unseekable(io.RawIOBase):
    """A write-only stream that takes at most 1000 bytes a call, as a pipe
    may."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, b):
        n = min(len(b), 1000)
        self.data += bytes(b[:n])
        return n


def test_every_output_holds_the_same_bytes(tmp_path, pcm):
    reference = written(pcm, 44100)
    path = tmp_path / "out.tarqa"
    tarqa.write(path, pcm, 44100)
    assert path.read_bytes() == reference
    tarqa.write(str(path), pcm, 44100)  # replaces
    assert path.read_bytes() == reference
    with open(tmp_path / "opened.tarqa", "wb") as f:
        f.write(b"before")
        tarqa.write(f, pcm, 44100)  # from where it stands
    assert (tmp_path / "opened.tarqa").read_bytes() == b"before" + reference
    stream = Unseekable()
    tarqa.write(stream, pcm, 44100)
    assert bytes(stream.data) == reference


def test_mono_may_be_one_dimensional(pcm):
    assert written(pcm[:, 0], 44100) == written(pcm[:, :1], 44100)
    # Any layout of the same samples.
    assert written(np.asfortranarray(pcm), 44100) == written(pcm, 44100)


@pytest.mark.parametrize(
    "data, samplerate, settings, error",
    [
        (np.zeros((10, 2), np.uint8), 44100, {}, ValueError),
        (np.zeros((10, 9), np.int16), 44100, {}, ValueError),
        (np.zeros((10, 2, 1), np.int16), 44100, {}, ValueError),
        (np.zeros((10, 2), np.int16), 0, {}, ValueError),
        (np.zeros((10, 2), np.int16), 65536, {}, ValueError),
        (np.zeros((10, 2), np.int16), 44100, dict(quality=11), ValueError),
        (np.zeros((10, 2), np.int16), 44100, dict(bitrate=0), ValueError),
        (np.zeros((10, 2), np.int16), 44100, dict(bitrate=128, quality=5), TypeError),
        (np.zeros((10, 2), np.int16), 44100.5, {}, TypeError),
        (np.zeros((0, 2), np.int16), 44100, {}, tarqa.TarqaError),
    ],
)
def test_bad_data_and_settings_are_refused(tmp_path, data, samplerate, settings, error):
    path = tmp_path / "refused.tarqa"
    with pytest.raises(error):
        tarqa.write(path, data, samplerate, **settings)
    assert not path.exists()


def test_a_path_that_cannot_be_created_is_an_os_error(tmp_path, pcm):
    with pytest.raises(FileNotFoundError):
        tarqa.write(tmp_path / "no such folder" / "out.tarqa", pcm, 44100)


def test_an_exception_of_the_output_reaches_the_caller(pcm):
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        tarqa.write(Full(), pcm, 44100)
