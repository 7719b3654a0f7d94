"""Library start and stop, status checks and argument conversion shared by the package."""
from __future__ import annotations

import atexit
import ctypes
import threading
import weakref
from typing import Any, Callable, Optional, Union

from . import lowlevel as ll
from ._errors import NotInitializedError, error_for, set_status_text

lib = ll.lib

# Serialises whole discovery runs: the library's discovery sessions and its
# result table are shared by the process and not locked.
discovery_lock = threading.RLock()
# Serialises conversions with the read-out of their error text, which the
# converter keeps process-wide.
converter_lock = threading.RLock()

_state_lock = threading.Lock()
_started = False
_stopped = False
# Objects to close before the library is unloaded at exit (open sessions).
_closers: "weakref.WeakSet[Any]" = weakref.WeakSet()


def error_text(status: int) -> str:
    """The library's text for a status code (needs no initialisation)."""
    if not isinstance(status, int) or isinstance(status, bool):
        raise TypeError("a status code is an int")
    if not -(2**31) <= status <= 0:
        return "Unkown error code."  # the library's fallback text, as it spells it
    buffer = ctypes.create_string_buffer(128)
    lib.zmrGetErrorText(status, buffer, len(buffer))
    return buffer.value.decode("latin-1")


set_status_text(error_text)


def ensure_started() -> None:
    """Initialises the library once per process; a failed start is retried on the next call."""
    global _started
    if _started:
        return
    with _state_lock:
        if _started:
            return
        if _stopped:
            raise NotInitializedError("zmrlib", -1, "the library was unloaded when the interpreter exited")
        lib.zmrInitializeLibrary()
        # The start shows only in later calls; this one has no other effect.
        probe = ll.zmrAddress()
        if lib.zmrAddressFromString(ll.zmrAddressTypeIPV4, ctypes.byref(probe), b"0.0.0.0") == ll.zmrERR_NOT_INITIALIZED:
            raise NotInitializedError("starting libzmr", -1, "the device-discovery library did not start")
        _started = True


def is_started() -> bool:
    return _started and not _stopped


def register_closer(obj: Any) -> None:
    """obj.close() runs at exit before the library is unloaded, unless obj is gone."""
    _closers.add(obj)


def unregister_closer(obj: Any) -> None:
    _closers.discard(obj)


@atexit.register
def _unload() -> None:
    global _stopped
    for obj in list(_closers):
        try:
            obj.close()
        except Exception:
            pass
    with _state_lock:
        if _started and not _stopped:
            lib.zmrUnloadLibrary()
        _stopped = True


def call(operation: str, function: Callable[..., int], *args: Any) -> None:
    """Calls an export after starting the library; raises the matching ZmrError on failure."""
    ensure_started()
    status = function(*args)
    if status != ll.zmrOK:
        raise error_for(operation, status)


# ---- Arguments ---------------------------------------------------------------------

Text = Union[str, bytes]


def to_bytes(value: Any, what: str, limit: Optional[int] = None, *, allow_empty: bool = True) -> bytes:
    """A text argument as the single-byte text C receives (ISO-8859-1 for str).

    Refuses other types, NUL bytes (C would see only the text before them) and
    texts longer than ``limit`` bytes (C would cut them short).
    """
    if isinstance(value, str):
        try:
            data = value.encode("latin-1")
        except UnicodeEncodeError:
            raise ValueError(f"{what} has characters outside ISO-8859-1") from None
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} must not contain a NUL character")
    if limit is not None and len(data) > limit:
        raise ValueError(f"{what} is {len(data)} bytes long; at most {limit} are allowed")
    if not allow_empty and not data:
        raise ValueError(f"{what} must not be empty")
    return data


def to_int(value: Any, what: str, low: int, high: int) -> int:
    """An integer argument in [low, high]; bools and other types are refused."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{what} must be between {low} and {high}, not {value}")
    return int(value)


def seconds_to_ms(value: Any, what: str, high_ms: int) -> int:
    """A time in seconds as whole milliseconds, at most high_ms."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{what} must be a number of seconds, not {type(value).__name__}")
    if not 0 <= value <= high_ms / 1000:
        raise ValueError(f"{what} must be between 0 and {high_ms / 1000:g} seconds, not {value}")
    return int(round(value * 1000))


def text_arg(buffer: Any) -> ctypes.c_char_p:
    """A ctypes text buffer passed as a const char * (no copy, so it can be wiped after)."""
    return ctypes.cast(buffer, ctypes.c_char_p)


def wipe(buffer: Any) -> None:
    """Overwrites a ctypes buffer that held a secret."""
    ctypes.memset(ctypes.addressof(buffer), 0, ctypes.sizeof(buffer))


def text_field(field: bytes) -> str:
    """A fixed-size C text field up to its terminator."""
    return bytes(field).split(b"\0", 1)[0].decode("latin-1")
