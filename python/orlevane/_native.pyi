"""The extension module: the package's Python parts check arguments, then call in."""

import enum
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

FORMATS: Dict[str, int]
KINDS: Dict[str, int]
ENTRY_KINDS: Dict[str, int]
COLOURS: Dict[str, int]

class Kind(enum.Enum):
    PATH: int
    BUFFER: int
    STREAM: int

class Decoder:
    def __init__(self, kind: Kind, source: Any) -> None: ...
    def info(self, index: int) -> Dict[str, Any]: ...
    def decode(self, format: int, alpha: int, image: int, threads: int, max_pixels: int,
               colour: int) -> np.ndarray: ...
    def decode_rows(self, format: int, alpha: int, image: int, threads: int, max_pixels: int, colour: int,
                    row: Callable[[int, np.ndarray], bool]) -> None: ...
    def palette(self) -> np.ndarray: ...
    def profile(self) -> Optional[bytes]: ...

def encode(path: Optional[bytes], pixels: np.ndarray, format: int, kind: int, top_down: bool,
           x_pixels_per_metre: int, y_pixels_per_metre: int, icc_profile: Optional[bytes],
           write: Optional[Callable[[bytes], None]]) -> None: ...
def encode_icon(path: Optional[bytes], arrays: List[np.ndarray], formats: List[int], kinds: List[int],
                hotspots: List[Tuple[int, int]], cursor: bool) -> Optional[bytes]: ...
def status_name(status: int) -> str: ...
