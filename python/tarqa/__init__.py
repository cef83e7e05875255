"""Read and write tarqa audio files as numpy arrays.

tarqa files hold transform-coded audio of 1 to 8 channels. This package
decodes them with the tarqa library into numpy arrays of shape
``(frames, channels)`` (or ``(frames,)`` for one channel) and encodes
arrays into them, with the functions soundfile users know:

>>> import tarqa
>>> data, samplerate = tarqa.read('music.tarqa')
>>> tarqa.info('music.tarqa').duration
6.0

``file`` is a path (``str`` or ``os.PathLike``) or a binary file-like
object (``open(..., 'rb')``, ``io.BytesIO``); a file object that cannot
seek is decoded from where it stands and refuses seeks. Decoding runs
without the GIL, so threads read files in parallel (paths and in-memory
data scale best: a file object's methods need the GIL).
"""

import io
import os
import operator
from os import SEEK_CUR, SEEK_END, SEEK_SET

import numpy as np

from . import _tarqa
from ._tarqa import TarqaError

__all__ = [
    "read",
    "info",
    "blocks",
    "write",
    "TarqaFile",
    "TarqaError",
    "SEEK_SET",
    "SEEK_CUR",
    "SEEK_END",
]

__version__ = "0.1.0"
__libtarqa_version__ = _tarqa.library_version()

# Without a bitrate or a quality, the encoder codes at this quality.
DEFAULT_QUALITY = 5

# The sample types a read delivers: the library's 16-bit samples as they
# are, as the upper half of 32 bits, and as floats over 32768.
_DTYPES = ("float64", "float32", "int32", "int16")


def _check_dtype(dtype):
    """The name of a supported numpy dtype, or ValueError naming them."""
    try:
        name = np.dtype(dtype).name
    except TypeError:
        name = None
    if name not in _DTYPES:
        raise ValueError(f"dtype must be one of {list(_DTYPES)!r}, not {dtype!r}")
    return name


def _check_integer(value, name):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _encoded_path(file):
    """A path as the bytes the system's calls take."""
    path = os.fsencode(file)
    if b"\0" in path:
        raise ValueError("embedded null byte in the path")
    return path


def _open_decoder(file):
    """The library's handle for a path or a binary file-like object."""
    if isinstance(file, (str, bytes, os.PathLike)):
        path = _encoded_path(file)
        return _tarqa.Decoder.open_path(path, os.fspath(file)), os.fspath(file)
    if isinstance(file, io.TextIOBase):
        raise TypeError("file must be opened in binary mode ('rb'), not text mode")
    if hasattr(file, "readinto") or hasattr(file, "read"):
        return _tarqa.Decoder.open_file(file), getattr(file, "name", repr(file))
    raise TypeError(
        "file must be a path (str or os.PathLike) or a binary file-like object, "
        f"not {type(file).__name__}"
    )


class _Info:
    """What ``tarqa.info`` reports about a file."""

    def __init__(self, name, facts, frames):
        self.name = name
        self.samplerate = facts["samplerate"]
        self.channels = facts["channels"]
        self.frames = frames
        self.duration = frames / self.samplerate
        self.bitrate = facts["bitrate"]
        blocks = facts["block_count"]
        self.blocks = blocks if blocks >= 0 else None
        self.block_frames = facts["block_frames"]
        self.file_size = facts["file_size"]

    def __repr__(self):
        blocks = "unknown" if self.blocks is None else str(self.blocks)
        return "\n".join(
            [
                str(self.name),
                f"samplerate: {self.samplerate} Hz",
                f"channels: {self.channels}",
                f"duration: {self.duration:.3f} s",
                f"frames: {self.frames}",
                f"bitrate: {self.bitrate / 1000:.1f} kbit/s",
                f"blocks: {blocks} of {self.block_frames} frames",
                f"file size: {self.file_size} bytes",
            ]
        )


def info(file):
    """Returns an object with information about a tarqa file.

    Parameters
    ----------
    file : str or os.PathLike or file-like object
        The file to read, as for :func:`read`.

    Returns
    -------
    An object with the attributes ``samplerate`` (Hz), ``channels``,
    ``frames`` (the frames a read delivers), ``duration`` (seconds),
    ``bitrate`` (bits per second: the file size over the duration),
    ``blocks`` (the number of blocks, None where the library does not know
    it), ``block_frames``, ``file_size`` (bytes) and ``name``; its repr
    lists them.
    """
    with TarqaFile(file) as f:
        return _Info(f.name, f._decoder.info(), f.frames)


def read(
    file,
    frames=-1,
    start=0,
    stop=None,
    dtype="float64",
    always_2d=False,
    fill_value=None,
    out=None,
):
    """Read a tarqa file (or a range of it) into a numpy array.

    Without further arguments the whole file is decoded. `start` moves the
    first frame read, and either `frames` (a count) or `stop` (the index
    after the last frame) ends the range earlier. Positions are exact to the
    sample frame: a range is what slicing the whole file's data gives.

    When fewer frames remain than asked for, the array is shorter, or, with
    `fill_value`, padded to the length asked for with that value.

    Parameters
    ----------
    file : str or os.PathLike or file-like object
        The file to read from: a path, or a binary file-like object with
        ``readinto()`` or ``read()`` (and ``seek()``/``tell()``, when
        ``seekable()`` says so).
    frames : int, optional
        The number of frames to read. If `frames` is negative, the whole
        rest of the file is read. Not allowed if `stop` is given.
    start : int, optional
        Where to start reading. A negative value counts from the end.
    stop : int, optional
        The index after the last frame to be read. A negative value counts
        from the end. Not allowed if `frames` is given.
    dtype : {'float64', 'float32', 'int32', 'int16'}, optional
        Data type of the returned array, by default ``'float64'``. Floats
        are the 16-bit samples over 32768 (so within -1.0 <= x < 1.0),
        ``'int32'`` the 16-bit samples shifted 16 bits up, ``'int16'`` the
        samples as they are decoded.

        .. note:: Reading int16 or float32 writes the library's samples
           straight into the array; float64 and int32 are converted.

    Returns
    -------
    audiodata : numpy.ndarray or type(out)
        A two-dimensional (frames x channels) NumPy array is returned. If
        the file has only one channel, a one-dimensional array is returned.
        Use ``always_2d=True`` to return a two-dimensional array anyway.

        With `out`, `out` itself is returned, or, when fewer frames than
        it holds were read and no `fill_value` is given, a view of its
        first frames, those that were read.
    samplerate : int
        The sample rate of the audio file.

    Other Parameters
    ----------------
    always_2d : bool, optional
        A file of one channel gives a one-dimensional array unless this is
        true; then its shape is ``(frames, 1)``.
    fill_value : float, optional
        The value that pads the array where fewer frames remain than were
        asked for. Without it the array is shorter instead.
    out : numpy.ndarray, optional
        An array to decode into, C-contiguous, of shape
        ``(frames, channels)`` (or ``(frames,)`` for one channel) and one
        of the four dtypes; `dtype` and `always_2d` then do not apply, and
        without `frames` its length is the count.

    Raises
    ------
    FileNotFoundError, OSError
        The path cannot be opened.
    TarqaError
        The input is not a tarqa file, ends inside its head, or is damaged
        (the error says where the loss lay).
    TypeError, ValueError
        Bad arguments.

    Examples
    --------
    >>> import tarqa
    >>> data, samplerate = tarqa.read('stereo_file.tarqa')
    >>> data
    array([[ 0.71329652,  0.06294799],
           [-0.26450912, -0.38874483],
           ...
           [ 0.67398441, -0.11516333]])
    >>> samplerate
    44100
    """
    with TarqaFile(file) as f:
        frames = f._prepare_read(start, stop, frames)
        data = f.read(frames, dtype, always_2d, fill_value, out)
        # A loss ends a read short: damaged input is an error here.
        f._decoder.raise_pending_loss()
        return data, f.samplerate


def blocks(
    file,
    blocksize=None,
    overlap=0,
    frames=-1,
    start=0,
    stop=None,
    dtype="float64",
    always_2d=False,
    fill_value=None,
    out=None,
):
    """Decode a file block by block, as a generator of arrays.

    The blocks cover the whole file, or the range `start`, `frames` and
    `stop` give (as for :func:`read`). The file is closed when the
    generator ends; one left unfinished keeps it open until it is
    collected.

    Parameters
    ----------
    file : str or os.PathLike or file-like object
        The file to read from. See :func:`read` for details.
    blocksize : int
        The number of frames to read per block. Either this or `out` must
        be given.
    overlap : int, optional
        Frames each block shares with the one before it: each block
        begins ``blocksize - overlap`` frames after the one before.

    Yields
    ------
    numpy.ndarray or type(out)
        The blocks, each `blocksize` frames but the last, which ends at
        the range's end (or is padded with `fill_value`). With `out` every
        block is `out` itself, overwritten by the next, or a view of it for
        a shorter last block.

    Other Parameters
    ----------------
    frames, start, stop
        See :func:`read`.
    dtype : {'float64', 'float32', 'int32', 'int16'}, optional
        See :func:`read`.
    always_2d, fill_value, out
        See :func:`read`.

    Examples
    --------
    >>> import tarqa
    >>> for block in tarqa.blocks('stereo_file.tarqa', blocksize=1024):
    >>>     pass  # do something with 'block'
    """
    with TarqaFile(file) as f:
        frames = f._prepare_read(start, stop, frames)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


def write(file, data, samplerate, bitrate=None, quality=None):
    """Write data to a tarqa file.

    Parameters
    ----------
    file : str or os.PathLike or file-like object
        The file to write to: a path (an existing file is replaced), or a
        writable binary file-like object (``open(..., 'wb')``,
        ``io.BytesIO``), written from where it stands. When it can seek,
        the file's head is written last, in its place in front of the
        blocks; when it cannot, the blocks wait in a temporary file until
        the head is known.
    data : array_like
        The data to write. Usually two-dimensional (frames x channels),
        but one-dimensional `data` can be used for mono files. 1 to 8
        channels. Floats (float16, float32, float64) are taken x 32768,
        rounded to the nearest integer (halves up) and clipped to 16 bits,
        so that ``read(..., dtype='float32')`` data is written back exactly;
        int16 samples are written as they are and int32 samples by their
        upper 16 bits (as ``dtype='int32'`` reads them).
    samplerate : int
        The sample rate of the audio data, 1 to 65535 Hz.
    bitrate : int, optional
        The average bitrate in kbit/s (1 to 10000), counting every byte of
        the file. When even the highest quality needs less, the file is
        written at the highest quality (a file cannot be padded).
    quality : int, optional
        The quality, 0 to 10 (10 the highest), coding at a fixed noise
        level against the masking model. Not allowed with `bitrate`.
        Without either, the quality is ``DEFAULT_QUALITY`` (5).

    Raises
    ------
    TypeError, ValueError
        Bad arguments: data of another type or shape, settings out of range.
    OSError
        The path cannot be created.
    TarqaError
        The encoder refuses the data (no frames, or more than the format
        holds) or the output cannot be written.

    Examples
    --------
    Write 10 frames of random data to a new file:

    >>> import numpy as np
    >>> import tarqa
    >>> tarqa.write('stereo_file.tarqa', np.random.randn(10, 2) * 0.1, 44100)
    """
    array = np.asarray(data)
    if array.dtype.kind == "f":
        if array.dtype != np.float64:
            array = array.astype(np.float32, copy=False)
    elif array.dtype not in (np.dtype(np.int16), np.dtype(np.int32)):
        raise ValueError(
            "data must hold float64, float32, float16, int32 or int16 samples, "
            f"not {array.dtype}"
        )
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    elif array.ndim != 2:
        raise ValueError(f"data must be one- or two-dimensional, not {array.ndim}-dimensional")
    if not 1 <= array.shape[1] <= 8:
        raise ValueError(f"data must have 1 to 8 channels, not {array.shape[1]}")
    array = np.ascontiguousarray(array)
    samplerate = _check_integer(samplerate, "samplerate")
    if not 1 <= samplerate <= 65535:
        raise ValueError(f"samplerate must be 1 to 65535 Hz, not {samplerate}")
    if bitrate is not None and quality is not None:
        raise TypeError("Only one of {bitrate, quality} may be used")
    bitrate_kbps = 0
    if bitrate is not None:
        bitrate_kbps = _check_integer(bitrate, "bitrate")
        if not 1 <= bitrate_kbps <= 10000:
            raise ValueError(f"bitrate must be 1 to 10000 kbit/s, not {bitrate_kbps}")
    level = DEFAULT_QUALITY
    if quality is not None:
        level = _check_integer(quality, "quality")
        if not 0 <= level <= 10:
            raise ValueError(f"quality must be 0 to 10, not {level}")
    if isinstance(file, (str, bytes, os.PathLike)):
        path, name, target = _encoded_path(file), os.fspath(file), None
    elif isinstance(file, io.TextIOBase):
        raise TypeError("file must be opened in binary mode ('wb'), not text mode")
    else:
        path, name, target = None, None, file
    _tarqa.encode(path, name, target, array, samplerate, bitrate_kbps, level)


class TarqaFile:
    """A tarqa file opened for reading.

    Parameters
    ----------
    file : str or os.PathLike or file-like object
        A path, or a binary file-like object (see :func:`read`). A file
        object is read from where it stands and is not closed by
        :meth:`close`.
    mode : {'r'}, optional
        Only reading is supported; :func:`write` writes files.

    Examples
    --------
    >>> from tarqa import TarqaFile
    >>> with TarqaFile('music.tarqa') as f:
    >>>     f.seek(44100)
    >>>     second = f.read(44100, dtype='int16')

    A TarqaFile may be shared by threads; calls on it then run one at a
    time.
    """

    def __init__(self, file, mode="r"):
        if mode not in ("r", "rb"):
            raise ValueError(f"mode must be 'r' (tarqa.write writes files), not {mode!r}")
        self._decoder = None
        self._decoder, self._name = _open_decoder(file)
        self._mode = "r"

    name = property(lambda self: self._name, doc="The file name, or the file object's name.")
    mode = property(lambda self: self._mode, doc="The open mode, 'r'.")
    samplerate = property(lambda self: self._decoder.samplerate, doc="The sample rate (Hz).")
    channels = property(lambda self: self._decoder.channels, doc="The number of channels.")
    frames = property(
        lambda self: self._check_open().frames, doc="The number of frames a read delivers."
    )
    closed = property(
        lambda self: self._decoder is None or self._decoder.closed,
        doc="Whether the file is closed.",
    )

    @property
    def duration(self):
        """The duration in seconds."""
        return self.frames / self.samplerate

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._decoder

    def seekable(self):
        """Whether the file can seek (a file object that cannot, cannot)."""
        return self._check_open().seekable

    def __len__(self):
        return self.frames

    def __repr__(self):
        return (
            f"TarqaFile({self._name!r}, mode={self._mode!r}, samplerate={self.samplerate}, "
            f"channels={self.channels})"
        )

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()

    def __del__(self):
        if getattr(self, "_decoder", None) is not None:
            self._decoder.close()

    def close(self):
        """Close the file; closing it again does nothing."""
        if self._decoder is not None:
            self._decoder.close()

    def tell(self):
        """Return the current read position (in frames)."""
        return self._check_open().tell()

    def seek(self, frames, whence=SEEK_SET):
        """Set the read position.

        Parameters
        ----------
        frames : int
            The frame index or offset to seek.
        whence : {SEEK_SET, SEEK_CUR, SEEK_END}, optional
            Where `frames` counts from: the start of the file (the
            default), the current position, or the end (`frames` then
            negative or 0).

        Returns
        -------
        int
            The new absolute read position in frames. A position at or past
            the end moves to the end.

        Raises
        ------
        TarqaError
            The file object cannot seek.
        ValueError
            The position lies before the start, or `whence` is unknown.

        Notes
        -----
        The position is exact: reading from it gives the same samples as
        reading the whole file and slicing.
        """
        decoder = self._check_open()
        frames = _check_integer(frames, "frames")
        if whence == SEEK_SET:
            target = frames
        elif whence == SEEK_CUR:
            target = decoder.tell() + frames
        elif whence == SEEK_END:
            target = decoder.frames + frames
        else:
            raise ValueError(f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        if target < 0:
            raise ValueError(f"cannot seek to frame {target}, before the start")
        return decoder.seek(target)

    def _prepare_read(self, start, stop, frames):
        """Seeks to `start` and returns the frames to read up to `stop`."""
        start = _check_integer(start, "start")
        frames = _check_integer(frames, "frames")
        if stop is not None:
            stop = _check_integer(stop, "stop")
            if frames >= 0:
                raise TypeError("Only one of {frames, stop} may be used")
        start, stop, _ = slice(start, stop).indices(self.frames)
        if stop < start:
            stop = start
        if frames < 0:
            frames = stop - start
        if start != 0:
            decoder = self._decoder
            if decoder.seekable:
                decoder.seek(start)
            else:
                # An input that cannot seek is decoded from its start and
                # the frames before `start` dropped: the same samples.
                decoder.skip(start)
        return frames

    def _check_frames(self, frames, fill_value):
        """The frames to read: those asked for, no more than remain unless
        they are to be filled."""
        remaining = self.frames - self.tell()
        if frames < 0 or (frames > remaining and fill_value is None):
            frames = max(remaining, 0)
        return frames

    @staticmethod
    def _empty(frames, channels, always_2d, dtype):
        if always_2d or channels > 1:
            return np.empty((frames, channels), dtype, order="C")
        return np.empty(frames, dtype)

    def _check_out(self, out):
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        channels = self.channels
        if out.ndim == 2 and out.shape[1] == channels:
            pass
        elif out.ndim == 1 and channels == 1:
            pass
        else:
            raise ValueError(
                f"out must have the shape (frames, {channels})"
                + (" or (frames,)" if channels == 1 else "")
                + f", not {out.shape}"
            )
        _check_dtype(out.dtype)
        if not out.flags.c_contiguous:
            raise ValueError("out must be C-contiguous")

    def read(self, frames=-1, dtype="float64", always_2d=False, fill_value=None, out=None):
        """Decode frames from the current position into a numpy array.

        Reads `frames` frames (by default all that remain) and moves the
        position past them; :meth:`seek` moves it elsewhere.

        Parameters
        ----------
        frames : int, optional
            The number of frames to read. If ``frames < 0``, the whole rest
            of the file is read.
        dtype : {'float64', 'float32', 'int32', 'int16'}, optional
            See :func:`read`.

        Returns
        -------
        numpy.ndarray or type(out)
            The read data; either a new array or `out` or a view into
            `out`. See :func:`read`.

        Other Parameters
        ----------------
        always_2d, fill_value, out
            See :func:`read`.

        Raises
        ------
        TarqaError
            Reading passed a loss (damaged input). The frames before the
            loss come with the read before it, which ends short; the
            reads after the error go on behind the loss.
        """
        decoder = self._check_open()
        frames = _check_integer(frames, "frames")
        if out is None:
            dtype = _check_dtype(dtype)
            frames = self._check_frames(frames, fill_value)
            out = self._empty(frames, self.channels, always_2d, dtype)
        else:
            self._check_out(out)
            if frames < 0 or frames > len(out):
                frames = len(out)
        got = decoder.read_into(out, frames)
        if got < len(out):
            if fill_value is None:
                out = out[:got]
            else:
                out[got:] = fill_value
        return out

    def blocks(
        self,
        blocksize=None,
        overlap=0,
        frames=-1,
        dtype="float64",
        always_2d=False,
        fill_value=None,
        out=None,
    ):
        """Decode from the current position block by block.

        Yields blocks of `blocksize` frames, each beginning
        ``blocksize - overlap`` frames after the one before, up to the end
        of the file or `frames` frames on.

        Parameters
        ----------
        blocksize : int
            The number of frames to read per block. Either this or `out`
            must be given.
        overlap : int, optional
            Frames each block shares with the one before it.
        frames : int, optional
            The number of frames to read. If ``frames < 0``, the file is
            read until the end.
        dtype : {'float64', 'float32', 'int32', 'int16'}, optional
            See :func:`read`.

        Yields
        ------
        numpy.ndarray or type(out)
            Blocks of audio data. Each block is a new array, unless `out`
            was given: then every block is `out` (or a view of it for a
            shorter last block), overwritten by the next one.

        Raises
        ------
        TarqaError
            Reading passed a loss (damaged input), after the block that
            holds the frames before it.

        Other Parameters
        ----------------
        always_2d, fill_value, out
            See :func:`read`.
        """
        decoder = self._check_open()
        frames = _check_integer(frames, "frames")
        overlap = _check_integer(0 if overlap is None else overlap, "overlap")
        if out is None:
            if blocksize is None:
                raise TypeError("One of {blocksize, out} must be specified")
            blocksize = _check_integer(blocksize, "blocksize")
            dtype = _check_dtype(dtype)
            copy_out = True
        else:
            if blocksize is not None:
                raise TypeError("Only one of {blocksize, out} may be specified")
            self._check_out(out)
            blocksize = len(out)
            copy_out = False
        if blocksize <= 0:
            raise ValueError("blocksize must be a positive number")
        if not 0 <= overlap < blocksize:
            raise ValueError("overlap must be at least 0 and smaller than blocksize")
        # Blocks end at the last frame asked for; with fill_value they are
        # padded to blocksize, without it the last one is shorter.
        frames = self._check_frames(frames, fill_value)
        if out is None:
            size = blocksize if fill_value is not None else min(blocksize, frames)
            out = self._empty(size, self.channels, always_2d, dtype)
        # The first block reads blocksize new frames, each later one
        # blocksize - overlap behind the overlap kept from the one before.
        kept = 0
        while frames > 0:
            if kept:
                out[:kept] = out[blocksize - kept : blocksize]
            want = min(blocksize - kept, frames)
            got = decoder.read_into(out[kept:], want)
            end = kept + got
            if end == len(out):
                block = out
            elif fill_value is None:
                block = out[:end]
            else:
                out[end:] = fill_value
                block = out
            yield block.copy() if copy_out else block
            if got < want:
                # A loss ended the read short: raised here, after the
                # frames before it.
                decoder.raise_pending_loss()
                if fill_value is None:
                    break  # the input ended early
            frames -= want
            kept = overlap
