# Type hints of the package tarqa.
import os
from typing import IO, Any, Generator, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

SEEK_SET: int
SEEK_CUR: int
SEEK_END: int
DEFAULT_QUALITY: int
__version__: str
__libtarqa_version__: str

_File = Union[str, bytes, os.PathLike, IO[bytes]]
_DType = Union[Literal["float64", "float32", "int32", "int16"], npt.DTypeLike]

class TarqaError(RuntimeError):
    code: int
    # Set for a loss in damaged input; frames_skipped is None where not known.
    block: int
    byte_offset: int
    frames_skipped: Optional[int]

class _Info:
    name: str
    samplerate: int
    channels: int
    frames: int
    duration: float
    bitrate: int
    blocks: Optional[int]
    block_frames: int
    file_size: int

def info(file: _File) -> _Info: ...
def read(
    file: _File,
    frames: int = ...,
    start: int = ...,
    stop: Optional[int] = ...,
    dtype: _DType = ...,
    always_2d: bool = ...,
    fill_value: Optional[float] = ...,
    out: Optional[np.ndarray] = ...,
) -> Tuple[np.ndarray, int]: ...
def blocks(
    file: _File,
    blocksize: Optional[int] = ...,
    overlap: int = ...,
    frames: int = ...,
    start: int = ...,
    stop: Optional[int] = ...,
    dtype: _DType = ...,
    always_2d: bool = ...,
    fill_value: Optional[float] = ...,
    out: Optional[np.ndarray] = ...,
) -> Generator[np.ndarray, None, None]: ...
def write(
    file: _File,
    data: npt.ArrayLike,
    samplerate: int,
    bitrate: Optional[int] = ...,
    quality: Optional[int] = ...,
) -> None: ...

class TarqaFile:
    def __init__(self, file: _File, mode: Literal["r", "rb"] = ...) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def mode(self) -> str: ...
    @property
    def samplerate(self) -> int: ...
    @property
    def channels(self) -> int: ...
    @property
    def frames(self) -> int: ...
    @property
    def duration(self) -> float: ...
    @property
    def closed(self) -> bool: ...
    def seekable(self) -> bool: ...
    def __len__(self) -> int: ...
    def __enter__(self) -> "TarqaFile": ...
    def __exit__(self, *args: Any) -> None: ...
    def close(self) -> None: ...
    def tell(self) -> int: ...
    def seek(self, frames: int, whence: int = ...) -> int: ...
    def read(
        self,
        frames: int = ...,
        dtype: _DType = ...,
        always_2d: bool = ...,
        fill_value: Optional[float] = ...,
        out: Optional[np.ndarray] = ...,
    ) -> np.ndarray: ...
    def blocks(
        self,
        blocksize: Optional[int] = ...,
        overlap: int = ...,
        frames: int = ...,
        dtype: _DType = ...,
        always_2d: bool = ...,
        fill_value: Optional[float] = ...,
        out: Optional[np.ndarray] = ...,
    ) -> Generator[np.ndarray, None, None]: ...
