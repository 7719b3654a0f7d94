"""One exception hierarchy for every failure libzmr reports."""
from __future__ import annotations

import builtins
import re
from typing import Dict, Optional, Type


class ZmrError(Exception):
    """A failure reported by libzmr.

    ``status`` is the library's status code (negative), ``text`` the library's
    own text for it, ``operation`` what was being done.
    """

    status: int = -2

    def __init__(self, operation: str, status: Optional[int] = None, text: Optional[str] = None) -> None:
        if status is not None:
            self.status = status
        self.operation = operation
        self.text = text if text is not None else _status_text(self.status)
        super().__init__(f"{operation}: {self.text} ({self.status})")


class NotInitializedError(ZmrError):
    """The library is not initialised (it failed to start)."""

    status = -1


class GenericError(ZmrError):
    status = -2


class ChecksumError(ZmrError):
    status = -3


class ProfileChangedError(ChecksumError):
    """A write refused because the profile no longer holds the document read.

    Another writer changed it after it was read; nothing was written. Read
    the profile again and redo the change.
    """

    def __init__(self, operation: str) -> None:
        super().__init__(operation, -3, "the profile was changed by another writer since it was read; nothing was written")


class ParameterError(ZmrError):
    """The library refused an argument, a handle or a channel."""

    status = -4


class SessionClosedError(ParameterError, ValueError):
    """A configuration session used after it was closed."""

    def __init__(self, message: str) -> None:
        super().__init__("use the session", -4, message)


class PasswordError(ZmrError):
    """The device refused the password."""

    status = -5


class NoResultsError(ZmrError):
    status = -6


class UnreachableError(ZmrError):
    """The remote device did not answer."""

    status = -7


class ZmrTimeoutError(ZmrError, builtins.TimeoutError):
    """No answer in time: the stored list's exclusive access, the helper service, a busy device."""

    status = -8


class ZmrNotImplementedError(ZmrError, builtins.NotImplementedError):
    status = -9


class MissingExportError(ZmrNotImplementedError):
    """The loaded libzmr does not export a function this package needs."""

    def __init__(self, name: str, path: str) -> None:
        self.name = name
        super().__init__(name, -9, f"{path} does not export {name}; it is older than this package")


class PermissionDeniedError(ZmrError, builtins.PermissionError):
    """Access refused: a session of the wrong mode, the service manager, the device-list mutex."""

    status = -10


class OutOfSpaceError(ZmrError):
    status = -11


class NoServiceError(ZmrError):
    """The helper service is not running, or cannot be started or stopped."""

    status = -12


class DuplicatedDeviceError(ZmrError):
    status = -13


class BufferTooSmallError(ZmrError):
    status = -15


class ConverterError(ZmrError):
    """A configuration document or area that does not convert.

    ``converter_status`` is the converter's own status (a ``zelXmlERR_...``
    value), ``message`` its error text and ``line`` the document line it names
    (None when it names none).
    """

    def __init__(self, operation: str, status: int, converter_status: int, message: str) -> None:
        self.converter_status = converter_status
        self.message = message
        self.line = _line_of(message)
        detail = message.strip() or "the document does not convert"
        super().__init__(operation, status, detail)


class XmlValidationError(ConverterError):
    """A document that the converter refuses."""

    status = -14


_BY_STATUS: Dict[int, Type[ZmrError]] = {
    cls.status: cls
    for cls in (
        NotInitializedError,
        GenericError,
        ChecksumError,
        ParameterError,
        PasswordError,
        NoResultsError,
        UnreachableError,
        ZmrTimeoutError,
        ZmrNotImplementedError,
        PermissionDeniedError,
        OutOfSpaceError,
        NoServiceError,
        DuplicatedDeviceError,
        BufferTooSmallError,
    )
}


def error_for(operation: str, status: int, text: Optional[str] = None) -> ZmrError:
    """The exception of a failed status."""
    return _BY_STATUS.get(status, ZmrError)(operation, status, text)


_LINE = re.compile(r" on line (\d+):")


def _line_of(message: str) -> Optional[int]:
    m = _LINE.search(message)
    return int(m.group(1)) if m else None


def _status_text(status: int) -> str:
    # Late import: the library is loaded after this module.
    from ._core import error_text

    return error_text(status)
