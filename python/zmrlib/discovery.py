"""Finding devices, the machine's stored-device list, addresses and host names."""
from __future__ import annotations

import ctypes
import enum
import ipaddress
from dataclasses import dataclass, field
from typing import Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

from . import lowlevel as ll
from ._build import COMPANY_PREFIX, WIRELINK_PRODUCTS
from ._core import call, discovery_lock, ensure_started, lib, seconds_to_ms, text_arg, text_field, to_bytes, to_int, wipe
from ._errors import error_for

#: The library's result table holds this many devices per search.
MAX_DEVICES = 64
#: The stored list keeps a password of at most 31 bytes and takes keys of fewer than 29.
MAX_PASSWORD = 31
MAX_KEY = 28


class Family(str, enum.Enum):
    """A device's product family, from its EAN."""

    WIRELINK = "wirelink"  # wired Ethernet
    STORMWING = "stormwing"  # wireless LAN
    UNKNOWN = "unknown"  # another maker's EAN

    def __str__(self) -> str:
        return self.value


def family_of(ean_hi: int, ean_lo: int) -> Family:
    if ean_hi != COMPANY_PREFIX:
        return Family.UNKNOWN
    return Family.WIRELINK if ean_lo in WIRELINK_PRODUCTS else Family.STORMWING


def parse_ean(text: str) -> Tuple[int, int]:
    """The packed-BCD words (ean_hi, ean_lo) of a 13-digit EAN."""
    if not isinstance(text, str):
        raise TypeError(f"an EAN is a text of 13 digits, not {type(text).__name__}")
    if len(text) != 13 or not text.isascii() or not text.isdigit():
        raise ValueError(f"{text!r} is not an EAN of 13 digits")
    return int(text[:5], 16), int(text[5:], 16)


def format_ean(ean_hi: int, ean_lo: int) -> str:
    return f"{ean_hi & 0xFFFFF:05x}{ean_lo:08x}"


@dataclass(frozen=True)
class Device:
    """One discovered or stored device."""

    ean: str
    serial: int
    family: Family
    host_name: str
    address: ipaddress.IPv4Address
    found: bool  #: answered this search
    stored: bool  #: in the machine's stored list
    state: Optional[int]  #: the state it reported; None when it did not answer
    mode: Optional[int]
    peer_address: Optional[ipaddress.IPv4Address]  #: None when it did not answer
    reply_values: Tuple[int, int, int]
    device_kind: int
    device_text_1: str
    device_text_2: str
    has_password: bool
    has_key: bool
    #: The library's record (1428 bytes): what store() hands back, stored secrets included.
    record: bytes = field(repr=False, compare=False)

    @property
    def name(self) -> str:
        """EAN:SERIAL, the form in which users name a device."""
        return f"{self.ean}:{self.serial}"

    @classmethod
    def from_record(cls, info: ll.zmrDeviceInfo) -> "Device":
        found = bool(info.flags & ll.zmrDEVICE_FLAG_FOUND)
        return cls(
            ean=format_ean(info.ean_hi, info.ean_lo),
            serial=info.serial,
            family=family_of(info.ean_hi, info.ean_lo),
            host_name=_host_name(info.ean_hi, info.ean_lo, info.serial),
            address=ipaddress.IPv4Address(bytes(info.device_address.address[:4])),
            found=found,
            stored=bool(info.flags & ll.zmrDEVICE_FLAG_STORED),
            state=info.reply_state - 1 if info.reply_state else None,
            mode=info.reply_mode if found else None,
            peer_address=ipaddress.IPv4Address(bytes(info.peer_address.address[:4])) if found else None,
            reply_values=tuple(info.reply_values),  # type: ignore[arg-type]
            device_kind=info.device_kind,
            device_text_1=text_field(info.device_text_1),
            device_text_2=text_field(info.device_text_2),
            has_password=info.password_record[0] != 0,
            has_key=info.key_record[0] != 0,
            record=bytes(info),
        )

    def to_record(self) -> ll.zmrDeviceInfo:
        if len(self.record) != ctypes.sizeof(ll.zmrDeviceInfo):
            raise ValueError(f"the record of {self.name} is not a device record")
        return ll.zmrDeviceInfo.from_buffer_copy(self.record)


DeviceRef = Union[Device, str]


def identity(device: DeviceRef) -> Tuple[int, int, int]:
    """(ean_hi, ean_lo, serial) of a Device or of an "EAN:SERIAL" text."""
    if isinstance(device, Device):
        record = device.to_record()  # what the library is handed, whatever the fields say
        return record.ean_hi, record.ean_lo, record.serial
    if not isinstance(device, str):
        raise TypeError(f"a device is a Device or an 'EAN:SERIAL' text, not {type(device).__name__}")
    ean, sep, serial = device.partition(":")
    if not sep or not serial.isascii() or not serial.isdigit() or int(serial) > 0xFFFFFFFF:
        raise ValueError(f"{device!r} is not EAN:SERIAL (13 digits, a colon, a serial number)")
    hi, lo = parse_ean(ean)
    return hi, lo, int(serial)


def _host_name(ean_hi: int, ean_lo: int, serial: int) -> str:
    buffer = ctypes.create_string_buffer(32)
    call("host name", lib.zmrHostName, ean_hi, ean_lo, serial, buffer, len(buffer))
    return buffer.value.decode("latin-1")


def host_name(device: DeviceRef) -> str:
    """The network host name of a device ("zm-" and the end of its EAN and serial)."""
    return _host_name(*identity(device))


# ---- Addresses -------------------------------------------------------------------

AddressLike = Union[str, ipaddress.IPv4Address]

_KINDS = {
    "ipv4": ll.zmrAddressTypeIPV4,
    "ipv6": ll.zmrAddressTypeIPV6,
    "ipv4-port": ll.zmrAddressTypeIPV4_PORT,
    "mac": ll.zmrAddressTypeMAC,
}


def parse_address(text: str, kind: str = "ipv4") -> Union[ipaddress.IPv4Address, Tuple[ipaddress.IPv4Address, int], str]:
    """Parses an address as the library does (lenient: trailing text is ignored).

    kind "ipv4" gives an IPv4Address, "ipv4-port" (IPv4Address, port), "mac"
    the MAC in the library's lower-case text form.
    """
    if kind not in _KINDS:
        raise ValueError(f"kind must be one of {', '.join(_KINDS)}, not {kind!r}")
    record = ll.zmrAddress()
    call(f"parse {kind} address", lib.zmrAddressFromString, _KINDS[kind], ctypes.byref(record), to_bytes(text, "the address"))
    return address_value(record)


def address_text(record: ll.zmrAddress) -> str:
    """The library's text form of an address record."""
    buffer = ctypes.create_string_buffer(32)
    call("format address", lib.zmrStringFromAddress, buffer, len(buffer), ctypes.byref(record))
    return buffer.value.decode("latin-1")


def address_value(record: ll.zmrAddress) -> Union[ipaddress.IPv4Address, Tuple[ipaddress.IPv4Address, int], str]:
    """An address record as a Python value (see parse_address)."""
    ip = ipaddress.IPv4Address(bytes(record.address[:4]))
    if record.type == ll.zmrAddressTypeIPV4:
        return ip
    if record.type == ll.zmrAddressTypeIPV4_PORT:
        return ip, record.address[4] | record.address[5] << 8
    return address_text(record)


def _ipv4(value: AddressLike) -> ipaddress.IPv4Address:
    if isinstance(value, ipaddress.IPv4Address):
        return value
    if isinstance(value, str):
        return ipaddress.IPv4Address(value)  # strict: a ValueError names what is wrong
    raise TypeError(f"an address is an IPv4Address or a text such as '192.168.1.255', not {type(value).__name__}")


def _records(addresses: Sequence[ipaddress.IPv4Address]) -> "ctypes.Array[ll.zmrAddress]":
    array = (ll.zmrAddress * max(len(addresses), 1))()
    for record, address in zip(array, addresses):
        record.type = ll.zmrAddressTypeIPV4
        record.address[:4] = list(address.packed)
    return array


def default_addresses(interfaces: bool = True, stored: bool = True) -> List[ipaddress.IPv4Address]:
    """Where a search goes by default: the broadcast addresses of the local
    networks and the addresses of the stored devices."""
    array = (ll.zmrAddress * MAX_DEVICES)()
    count = ctypes.c_uint32(0)
    sources = (1 if interfaces else 0) | (2 if stored else 0)
    call("list the default search addresses", lib.zmrDiscoveryGetDefaultAddresses, array, len(array), ctypes.byref(count), sources)
    return [ipaddress.IPv4Address(bytes(r.address[:4])) for r in array[: count.value]]


# ---- Searching ---------------------------------------------------------------------


def discover(
    addresses: Optional[Union[AddressLike, Iterable[AddressLike]]] = None,
    *,
    timeout: float = 2.0,
    delay: float = 0.1,
    include_stored: bool = True,
) -> List[Device]:
    """Searches for devices; returns the stored devices first, then those that answered.

    addresses: where to search (broadcast addresses or devices' own
    addresses); by default the local networks' broadcast addresses and the
    stored devices' addresses, or 255.255.255.255 when there is neither.
    timeout, delay: seconds, at most 10 each. include_stored: list the stored
    devices too, also those that did not answer.
    """
    timeout_ms = seconds_to_ms(timeout, "timeout", 10000)
    delay_ms = seconds_to_ms(delay, "delay", 10000)
    if addresses is None:
        targets = default_addresses() or [ipaddress.IPv4Address("255.255.255.255")]
    elif isinstance(addresses, (str, ipaddress.IPv4Address)):
        targets = [_ipv4(addresses)]
    else:
        targets = [_ipv4(a) for a in addresses]
    return _search(targets, delay_ms, timeout_ms, include_stored)


def stored() -> List[Device]:
    """The machine's stored devices, read through a search that reaches no device."""
    return _search([], 0, 0, True)


def _search(targets: List[ipaddress.IPv4Address], delay_ms: int, timeout_ms: int, report_stored: bool) -> List[Device]:
    ensure_started()
    records = _records(targets)
    with discovery_lock:
        handle = ctypes.c_int32(-1)
        call("open a discovery session", lib.zmrDiscoveryOpen, ctypes.byref(handle))
        try:
            call("set the search addresses", lib.zmrDiscoverySetAddresses, handle, records, len(targets))
            if report_stored:
                call("search", lib.zmrDiscoveryStart, handle, delay_ms, timeout_ms)
            else:
                call("search", lib.zmrDiscoveryStartEx, handle, delay_ms, timeout_ms, 0)
            devices: List[Device] = []
            while True:
                info = ll.zmrDeviceInfo()
                status = lib.zmrDiscoveryGetResults(handle, ctypes.byref(info))
                if status == ll.zmrERR_NO_RESULTS or (status == ll.zmrERR_OUT_OF_SPACE and len(devices) == MAX_DEVICES):
                    return devices
                if status != ll.zmrOK:
                    raise error_for("read the search results", status)
                devices.append(Device.from_record(info))
        finally:
            lib.zmrDiscoveryClose(handle)


# ---- The stored list ----------------------------------------------------------------


class Secrets(NamedTuple):
    """A device's password and encryption key; None or empty for none."""

    password: Optional[Union[str, bytes]] = None
    key: Optional[Union[str, bytes]] = None


SecretsLike = Union[Secrets, Tuple[Optional[Union[str, bytes]], Optional[Union[str, bytes]]], str, bytes, None]


def _secrets(value: SecretsLike, name: str) -> Secrets:
    if value is None:
        return Secrets()
    if isinstance(value, (str, bytes)):
        return Secrets(value)
    if isinstance(value, tuple) and len(value) == 2:
        return Secrets(*value)
    raise TypeError(f"the secrets of {name} are a password, a (password, key) pair or Secrets")


def store(devices: Iterable[Device], secrets: Optional[Mapping[DeviceRef, SecretsLike]] = None, *,
          add: bool = False) -> None:
    """Replaces the machine's stored list by these devices, in this order.

    With add=True the list keeps its devices and these are added, in one
    exclusive access of the list, so that adders in other processes never
    lose each other's devices: a device stored already keeps its place and
    takes its new record, the others follow in this order. OutOfSpaceError
    when the list would hold more than 64 devices (nothing is changed).

    secrets gives a device (a Device or "EAN:SERIAL") its password and key:
    Secrets(password, key), a (password, key) pair or a password alone; an
    entry replaces both, None or "" meaning none. A device without an entry
    keeps the secrets its record carries (a stored device those it was stored
    with). A password may have at most 31 bytes and a key 28: the list keeps
    no more. Nothing is stored when a device is named twice or a secret is
    refused. An empty list empties the stored list.
    """
    if isinstance(devices, (Device, str, bytes)):
        raise TypeError("devices must be a list of Device objects")
    chosen = list(devices)
    for d in chosen:
        if not isinstance(d, Device):
            raise TypeError(f"devices must be Device objects, not {type(d).__name__}")
    if len(chosen) > MAX_DEVICES:
        raise ValueError(f"the stored list holds at most {MAX_DEVICES} devices, not {len(chosen)}")
    # The library empties the list before it meets a duplicate: refuse it first.
    seen = {}
    for d in chosen:
        key = identity(d)
        if key in seen:
            raise ValueError(f"{d.name} is named twice")
        seen[key] = d
    wanted = {}
    for ref, value in (secrets or {}).items():
        key = identity(ref)
        if key not in seen:
            raise ValueError(f"secrets were given for {ref if isinstance(ref, str) else ref.name}, which is not stored")
        wanted[key] = _secrets(value, seen[key].name)

    ensure_started()
    array = (ll.zmrDeviceInfo * max(len(chosen), 1))()
    try:
        for i, d in enumerate(chosen):
            array[i] = d.to_record()
            s = wanted.get(identity(d))
            if s is not None:
                _attach(array[i], s, d.name)
        if add:
            call("add the devices", lib.zmrDiscoveryStoreDevicesEx, array, len(chosen), ll.zmrSTORE_ADD)
        else:
            call("store the devices", lib.zmrDiscoveryStoreDevices, array, len(chosen))
    finally:
        wipe(array)


def _attach(record: ll.zmrDeviceInfo, s: Secrets, name: str) -> None:
    password = to_bytes(s.password or b"", f"the password of {name}", MAX_PASSWORD)
    key = to_bytes(s.key or b"", f"the encryption key of {name}", MAX_KEY)
    pw_buffer = ctypes.create_string_buffer(password)
    key_buffer = ctypes.create_string_buffer(key)
    try:
        call(f"set the password of {name}", lib.zmrDiscoverySetPassword, ctypes.byref(record), text_arg(pw_buffer))
        call(f"set the encryption key of {name}", lib.zmrDiscoverySetEncryptionKey, ctypes.byref(record), text_arg(key_buffer))
    finally:
        wipe(pw_buffer)
        wipe(key_buffer)


def clear_stored_at_exit(clear: bool = True) -> None:
    """Asks that the stored list be cleared when this process ends (clear=True),
    or withdraws the request (clear=False).

    The request holds a machine-wide lock that belongs to the calling thread:
    withdraw it from the same thread.
    """
    if not isinstance(clear, bool):
        raise TypeError("clear must be a bool")
    call("request clearing the stored list at exit" if clear else "withdraw the clearing request",
         lib.zmrDiscoveryClearDevicesAtExit, 1 if clear else 0)
