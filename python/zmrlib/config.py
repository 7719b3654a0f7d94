"""Configuration sessions on CAN channels, and the profiles of a channel's device."""
from __future__ import annotations

import ctypes
import enum
import ipaddress
import threading
import time
from typing import Any, Callable, Iterator, NamedTuple, Optional, Union

from . import lowlevel as ll
from ._core import (call, converter_lock, ensure_started, is_started, lib, register_closer, seconds_to_ms,
                    text_arg, to_bytes, to_int, unregister_closer, wipe)
from ._errors import ParameterError, ProfileChangedError, SessionClosedError, XmlValidationError, ZmrTimeoutError, error_for
from .converter import Document, converter_failure, document_bytes, document_text, last_error
from .discovery import address_text
from .network import CipherInfo, ConnectionStatus, NetworkInfo, RssiRtt, WlanNetwork, security_text, ssid_text

CHANNELS = 64
_FIRST_CAPACITY = 64 * 1024
_MAX_CAPACITY = 16 * 1024 * 1024
_INT32 = (-(2**31), 2**31 - 1)


class Mode(enum.IntEnum):
    """What a session permits."""

    READ_ONLY = 0  #: read the configuration and query the network
    READ_WRITE = 1  #: also write the configuration
    ERASE = 2  #: clear the profile (no password needed) and query the network


class Profiles(NamedTuple):
    active: int
    count: int


def _channel(value: Any) -> int:
    return to_int(value, "channel", 0, CHANNELS - 1)


def _profile(value: Any) -> int:
    return to_int(value, "profile", 0, _INT32[1])


# Opening checks and takes a channel's slot in two steps: one opening at a time.
_open_lock = threading.Lock()


def _read_document(operation: str, read: Callable[[Any, int], int]) -> str:
    """Calls read(buffer, size) with a buffer that grows while the document does not fit."""
    capacity = _FIRST_CAPACITY
    while True:
        buffer = ctypes.create_string_buffer(capacity)
        with converter_lock:
            lib.zelXmlReset()
            status = read(buffer, capacity)
            if status == ll.zmrOK:
                return document_text(buffer.value)
            converter_status, _ = last_error()
            too_small = status == ll.zmrERR_PARAMETER and converter_status == ll.zelXmlERR_BUFFER_TOO_SMALL
            if not too_small or capacity >= _MAX_CAPACITY:
                if converter_status != 0:
                    raise converter_failure(operation, status)
                raise error_for(operation, status)
        capacity *= 4


class ConfigSession:
    """A configuration session on a CAN channel, for use in a with statement.

    ConfigSession(channel, mode, password, profile) opens the session on the
    device behind the channel (0-63): profile None means the device's active
    profile. Leaving the with block, close() or the interpreter's exit closes
    it. The methods of one session may be called from several threads; they
    take turns.
    """

    def __init__(self, channel: int, mode: Union[Mode, int] = Mode.READ_ONLY, password: Union[str, bytes, None] = "",
                 profile: Optional[int] = None) -> None:
        self._handle: Optional[int] = None
        self._lock = threading.RLock()
        self.channel = _channel(channel)
        if isinstance(mode, bool) or not isinstance(mode, int) or mode not in set(Mode):
            raise ValueError(f"mode must be a Mode (READ_ONLY, READ_WRITE or ERASE), not {mode!r}")
        self.mode = Mode(mode)
        self.profile = None if profile is None else _profile(profile)
        secret = ctypes.create_string_buffer(to_bytes(password or b"", "the password"))
        handle = ctypes.c_int32(-1)
        try:
            ensure_started()
            with _open_lock:
                if self.profile is None:
                    call(f"open channel {self.channel}", lib.zmrConfigOpen, self.channel, int(self.mode), text_arg(secret),
                         ctypes.byref(handle))
                else:
                    call(f"open channel {self.channel}", lib.zmrConfigOpenEx, self.channel, int(self.mode), text_arg(secret),
                         ctypes.byref(handle), self.profile)
                self._handle = handle.value
        finally:
            wipe(secret)
        register_closer(self)

    def __enter__(self) -> "ConfigSession":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<ConfigSession channel={self.channel} mode={self.mode.name} {state}>"

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Logs out and closes the session; closing again does nothing."""
        with self._lock:
            if self._handle is None:
                return
            handle, self._handle = self._handle, None
            if is_started():
                with _open_lock:
                    lib.zmrConfigClose(handle)
        unregister_closer(self)

    def _call(self, operation: str, export: str, *args: Any) -> None:
        with self._lock:
            handle = self._open_handle()
            call(operation, getattr(lib, export), handle, *args)

    def _open_handle(self) -> int:
        if self._handle is None or not is_started():
            raise SessionClosedError(f"the configuration session on channel {self.channel} is closed")
        return self._handle

    # ---- Configuration --------------------------------------------------------

    def get_xml(self) -> str:
        """The configuration of the session's profile as an XML document."""
        with self._lock:
            handle = self._open_handle()
            return _read_document("read the configuration", lambda b, n: lib.zmrConfigGet(handle, b, n))

    def set_xml(self, document: Document, *, if_unchanged: Optional[Document] = None) -> None:
        """Writes a configuration document to the session's profile (needs READ_WRITE).

        With if_unchanged, the document get_xml gave when the change began, the
        write happens only while the profile still holds it: a change another
        writer made since is never overwritten, and ProfileChangedError (a
        ChecksumError) is raised instead, nothing written.

        A document the converter refuses raises XmlValidationError with its
        text and line; one for the other product family ParameterError.
        """
        data = document_bytes(document)
        read = None if if_unchanged is None else document_bytes(if_unchanged)
        operation = "write the configuration"
        with self._lock:
            handle = self._open_handle()
            with converter_lock:
                lib.zelXmlReset()
                if read is None:
                    status = lib.zmrConfigSet(handle, data)
                else:
                    status = lib.zmrConfigSetIfUnchanged(handle, data, read)
                if status == ll.zmrOK:
                    return
                if last_error()[0] != 0:
                    raise converter_failure(operation, status, XmlValidationError)
        if status == ll.zmrERR_PARAMETER:
            raise ParameterError(operation, status, "the document names another product family than the device's")
        if status == ll.zmrERR_CHECKSUM and read is not None:
            raise ProfileChangedError(operation)
        raise error_for(operation, status)

    def clear(self) -> None:
        """Clears the session's profile (needs ERASE)."""
        self._call("clear the profile", "zmrConfigClear")

    # ---- Network --------------------------------------------------------------

    def connection_test(self, enable: bool = True) -> None:
        """Switches the device's connection test on or off."""
        if not isinstance(enable, bool):
            raise TypeError("enable must be a bool")
        self._call("switch the connection test", "zmrNetworkConnectionTest", 1 if enable else 0)

    def network(self) -> NetworkInfo:
        """The device's IPv4 address, MAC, netmask and gateway."""
        address, mac, netmask, gateway = (ll.zmrAddress() for _ in range(4))
        value12 = ctypes.c_int32(0)
        self._call("read the network addresses", "zmrNetworkGetAddressInfo", ctypes.byref(address), ctypes.byref(mac),
                   ctypes.byref(netmask), ctypes.byref(gateway), ctypes.byref(value12))
        ip = lambda r: ipaddress.IPv4Address(bytes(r.address[:4]))  # noqa: E731
        return NetworkInfo(ip(address), address_text(mac), ip(netmask), ip(gateway), value12.value)

    def connection_status(self) -> ConnectionStatus:
        """The device's connection state and status values."""
        v = [ctypes.c_int32(0) for _ in range(6)]
        state, v3, v4, v6, v5, v7 = v
        self._call("read the connection status", "zmrNetworkGetConnectionStatus", *(ctypes.byref(x) for x in v))
        return ConnectionStatus(state.value, v3.value, v4.value, v5.value, v6.value, v7.value)

    def host_name(self) -> str:
        """The host name the device reports."""
        buffer = ctypes.create_string_buffer(256)
        self._call("read the host name", "zmrNetworkGetHostName", buffer, len(buffer))
        return buffer.value.decode("latin-1")

    def rssi_rtt(self) -> RssiRtt:
        """The device's signal strengths (RSSI) and round-trip times (RTT), up to 14 each."""
        rssi, rtt = (ctypes.c_int32 * 14)(), (ctypes.c_int32 * 14)()
        n_rssi, n_rtt = ctypes.c_uint32(0), ctypes.c_uint32(0)
        self._call("read RSSI and RTT", "zmrNetworkGetRssiRtt", rssi, len(rssi), ctypes.byref(n_rssi), rtt, len(rtt),
                   ctypes.byref(n_rtt))
        return RssiRtt(list(rssi[: min(n_rssi.value, 14)]), list(rtt[: min(n_rtt.value, 14)]))

    def wlan_scan(self, param1: int = 0, param2: int = 0, param3: int = 0, *, start: bool = True,
                  wait: float = 5.0) -> Iterator[WlanNetwork]:
        """Scans for WLAN networks and yields each one the device found.

        start=False reads the list of the last scan without starting another.
        While the device is not ready with its list it is asked again for up
        to ``wait`` seconds.
        """
        params = [to_int(p, f"param{i}", *_INT32) for i, p in enumerate((param1, param2, param3), 1)]
        wait_ms = seconds_to_ms(wait, "wait", 600_000)
        if start:
            self._call("start a WLAN scan", "zmrWlanStartScan", *params)
        return self._scan_results(wait_ms / 1000)

    def _scan_results(self, wait: float) -> Iterator[WlanNetwork]:
        while True:
            deadline = time.monotonic() + wait
            while True:
                try:
                    network = self._next_network()
                    break
                except ZmrTimeoutError:
                    if time.monotonic() >= deadline:
                        raise
                    time.sleep(0.05)
            if network is None:
                return
            yield network

    def _next_network(self) -> Optional[WlanNetwork]:
        v2, v1, v0, capability, v7 = (ctypes.c_int32(0) for _ in range(5))
        mac = ll.zmrAddress()
        ssid = ctypes.create_string_buffer(256)  # a device may announce more than 32 characters
        wpa, wpa2 = ll.zmrCipherInfo(), ll.zmrCipherInfo()
        with self._lock:
            status = lib.zmrWlanGetScanResults(self._open_handle(), ctypes.byref(v2), ctypes.byref(v1), ctypes.byref(mac),
                                               ctypes.byref(v0), ssid, ctypes.byref(capability), ctypes.byref(v7),
                                               ctypes.byref(wpa), ctypes.byref(wpa2))
        if status == ll.zmrERR_NO_RESULTS:
            return None
        if status != ll.zmrOK:
            raise error_for("read the WLAN scan", status)
        wpa_info, wpa2_info = CipherInfo.from_record(wpa), CipherInfo.from_record(wpa2)
        name = ssid.raw.split(b"\0", 1)[0]
        return WlanNetwork(
            ssid=ssid_text(name),
            mac=address_text(mac) if mac.type == ll.zmrAddressTypeMAC else "",
            security=security_text(capability.value, wpa_info, wpa2_info),
            capability=capability.value,
            wpa=wpa_info,
            wpa2=wpa2_info,
            value0=v0.value,
            value1=v1.value,
            value2=v2.value,
            value7=v7.value,
            ssid_bytes=name,
        )


# ---- Profiles of a channel ---------------------------------------------------------------


def profiles(channel: int) -> Profiles:
    """The active profile and the number of profiles of the channel's device."""
    channel = _channel(channel)
    active, count = ctypes.c_int32(0), ctypes.c_int32(0)
    call("read the active profile", lib.zmrConfigActiveProfileGet, channel, ctypes.byref(active))
    call("read the number of profiles", lib.zmrConfigNoProfilesGet, channel, ctypes.byref(count))
    return Profiles(active.value, count.value)


def set_active_profile(channel: int, profile: int) -> None:
    """Makes a profile the device's active one (no password needed)."""
    call("set the active profile", lib.zmrConfigActiveProfileSet, _channel(channel), _profile(profile))


def profile_summary(channel: int, profile: int) -> str:
    """A summary of one profile as an XML document: name and network basics, never secrets."""
    channel, profile = _channel(channel), _profile(profile)
    ensure_started()
    return _read_document("read the profile summary", lambda b, n: lib.zmrConfigInfoGet(channel, profile, b, n))
