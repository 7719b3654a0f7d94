"""What a configured device reports about its network, and WLAN security texts."""
from __future__ import annotations

import ctypes
import ipaddress
from dataclasses import dataclass
from typing import List, Optional

from . import lowlevel as ll
from ._core import call, lib, to_int

#: groupCipher of a protocol generation the network does not offer.
NOT_OFFERED = 0xFF


@dataclass(frozen=True)
class NetworkInfo:
    address: ipaddress.IPv4Address
    mac: str
    netmask: ipaddress.IPv4Address
    gateway: ipaddress.IPv4Address
    value12: int


@dataclass(frozen=True)
class ConnectionStatus:
    """The connection state (0, 4, 6, 10 or 11) and the device's status values."""

    state: int
    value3: int
    value4: int
    value5: int
    value6: int
    value7: int


@dataclass(frozen=True)
class RssiRtt:
    rssi: List[int]
    rtt: List[int]


@dataclass(frozen=True)
class CipherInfo:
    """The security figures of one protocol generation (WPA or WPA2) of a network."""

    info0: int = 0
    info1: int = 0
    group_cipher: int = NOT_OFFERED  #: 2 TKIP, 4 AES, 0xFF not offered
    suites: int = 0  #: seven 4-bit codes, lowest first: 2 TKIP, 4 AES, 9 RADIUS, 10 PSK

    @property
    def offered(self) -> bool:
        return self.group_cipher != NOT_OFFERED

    @classmethod
    def from_record(cls, r: ll.zmrCipherInfo) -> "CipherInfo":
        return cls(r.info0, r.info1, r.groupCipher, r.suites)

    def to_record(self) -> ll.zmrCipherInfo:
        fields = [to_int(getattr(self, n), n, -(2**31), 2**31 - 1) for n in ("info0", "info1", "group_cipher", "suites")]
        return ll.zmrCipherInfo(*fields)


@dataclass(frozen=True)
class WlanNetwork:
    """One network of a WLAN scan.

    ssid_bytes is the name as the network announces it: the SSID to give
    wpa_key, whatever bytes it holds. ssid is the same name as text when those
    bytes are UTF-8 without control characters, else None; ssid_hex the bytes
    in lower-case hex. The three agree with "ssid" and "ssid_hex" of
    ``zmr wlan scan --json``.
    """

    ssid: Optional[str]
    mac: str
    security: str  #: e.g. "WPA2: G-AES P1-AES (PSK)"
    capability: int
    wpa: CipherInfo
    wpa2: CipherInfo
    value0: int
    value1: int
    value2: int
    value7: int
    ssid_bytes: bytes

    @property
    def ssid_hex(self) -> str:
        return self.ssid_bytes.hex()


def ssid_text(ssid: bytes) -> Optional[str]:
    """An SSID's bytes as text when they are UTF-8 without control characters
    (C0, DEL, C1), else None: the rule of "ssid" in zmr's JSON."""
    try:
        text = bytes(ssid).decode("utf-8")
    except UnicodeDecodeError:
        return None
    if any(c < "\x20" or "\x7f" <= c < "\xa0" for c in text):
        return None
    return text


def security_text(capability: int, wpa: Optional[CipherInfo] = None, wpa2: Optional[CipherInfo] = None) -> str:
    """Describes a network's security, e.g. "WPA2: G-AES P1-AES (PSK)" or "OPEN"."""
    capability = to_int(capability, "capability", -(2**31), 2**31 - 1)
    wpa_record = (wpa or CipherInfo()).to_record()
    wpa2_record = (wpa2 or CipherInfo()).to_record()
    text = ctypes.create_string_buffer(256)  # the longest text has 151 characters
    call("describe the security", lib.zmrWlanGetSecurityText, text, len(text), capability, 0,
         ctypes.byref(wpa_record), ctypes.byref(wpa2_record))
    return text.value.decode("latin-1").rstrip(" ")
