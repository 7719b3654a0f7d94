"""The local helper service that enumerates remote devices for the CAN driver."""
from __future__ import annotations

import ctypes
import enum
from dataclasses import dataclass
from typing import Callable, Optional

from . import lowlevel as ll
from ._core import ensure_started, lib
from ._errors import ZmrError, error_for
from .discovery import DeviceRef, identity


class ServiceState(enum.IntEnum):
    """The helper service's state of one device."""

    VOID = 0
    AVAILABLE = 1
    DISCOVERED = 2
    STARTING = 3
    STARTED = 4
    CONNECTION_DOWN = 5
    CONNECTION_UP = 6
    REDISCOVER = 7
    UNWILLING = 8
    REDISCOVER_PENDING = 9
    CLOSING = 10
    REMOVE_ME = 11
    STANDBY = 12
    CONFIG_CHANGED = 13
    STOPPING = 14
    INSTALLING = 15


class StartResult(enum.IntEnum):
    """How the device's last start went (reported while starting, unwilling or pending)."""

    OK = 1
    IN_USE = 2
    PASSWORD = 3
    NOT_ME = 4
    CONFIGURING = 5
    PARAMETER = 6
    ENCRYPTION = 7


@dataclass(frozen=True)
class DeviceStatus:
    state: ServiceState
    start_result: Optional[StartResult]  #: None when no start result applies


def _control(operation: str, function: Callable[..., int]) -> int:
    """Runs a service-control export; returns its platform error number, or raises
    with it as ``system_error``."""
    ensure_started()
    system_error = ctypes.c_uint32(0)
    status = function(ctypes.byref(system_error))
    if status != ll.zmrOK:
        error: ZmrError = error_for(operation, status)
        error.system_error = system_error.value  # type: ignore[attr-defined]
        raise error
    return system_error.value


def running() -> bool:
    """Whether the helper service runs. Raises PermissionDeniedError when it may
    not be asked or is not installed."""
    try:
        _control("query the helper service", lib.zmrServiceQuery)
    except ZmrError as e:
        if e.status == ll.zmrERR_NO_SERVICE:
            return False
        raise
    return True


def start() -> None:
    """Asks for the helper service to be started (also fine when it runs); does not wait."""
    _control("start the helper service", lib.zmrServiceStart)


def stop() -> None:
    """Asks the helper service to stop (also fine when it is stopped); does not wait."""
    _control("stop the helper service", lib.zmrServiceStop)


def _record(device: DeviceRef) -> ll.zmrDeviceInfo:
    hi, lo, serial = identity(device)
    if hi == 0 or lo == 0:
        raise ValueError("the helper service knows no device whose EAN has zero halves")
    info = ll.zmrDeviceInfo()
    info.ean_hi, info.ean_lo, info.serial = hi, lo, serial
    return info


def device_status(device: DeviceRef) -> DeviceStatus:
    """The helper service's state of a device (a Device or "EAN:SERIAL")."""
    info = _record(device)
    ensure_started()
    state, start_info = ctypes.c_uint32(0), ctypes.c_uint32(0)
    status = lib.zmrDeviceGetServiceStatus(ctypes.byref(info), ctypes.byref(state), ctypes.byref(start_info))
    if status != ll.zmrOK:
        raise error_for("ask the helper service", status)
    return DeviceStatus(ServiceState(state.value), StartResult(start_info.value) if start_info.value else None)


def device_status_text(device: DeviceRef) -> str:
    """The helper service's own text about a device."""
    info = _record(device)
    ensure_started()
    buffer = ctypes.create_string_buffer(4097)
    status = lib.zmrDeviceGetServiceStatusText(ctypes.byref(info), buffer, len(buffer))
    if status != ll.zmrOK:
        raise error_for("ask the helper service", status)
    return buffer.value.decode("latin-1")
