"""What a person types, read by the library's one strict rule per kind of value.

The zmr command reads its arguments by the same rules, so both refuse the same
texts with the same reason.
"""
from __future__ import annotations

import ctypes
import ipaddress
from typing import Any, Dict, Tuple, Union

from . import lowlevel as ll
from ._core import lib, wipe

#: The kinds of value, by the names the command and the documentation use.
KINDS: Dict[str, int] = {
    "ean": ll.zmrINPUT_EAN,
    "serial": ll.zmrINPUT_SERIAL,
    "device": ll.zmrINPUT_DEVICE,
    "channel": ll.zmrINPUT_CHANNEL,
    "profile": ll.zmrINPUT_PROFILE,
    "ipv4": ll.zmrINPUT_IPV4,
    "ipv4-port": ll.zmrINPUT_IPV4_PORT,
    "mac": ll.zmrINPUT_MAC,
    "wep-passphrase": ll.zmrINPUT_WEP_PASSPHRASE,
    "wpa-passphrase": ll.zmrINPUT_WPA_PASSPHRASE,
    "ssid": ll.zmrINPUT_SSID,
    "ssid-hex": ll.zmrINPUT_SSID_HEX,
}

_SECRET = {"wep-passphrase", "wpa-passphrase"}

Value = Union[str, int, Tuple[str, int], ipaddress.IPv4Address, Tuple[ipaddress.IPv4Address, int], bytes]


def format_ean(ean_hi: int, ean_lo: int) -> str:
    """The 13 digits of an EAN held as packed BCD."""
    return f"{ean_hi & 0xFFFFF:05x}{ean_lo:08x}"


def read(kind: str, text: Union[str, bytes]) -> ll.zmrInputValue:
    """The library's record of text read as kind; ValueError with its reason when refused."""
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}, not {kind!r}")
    if isinstance(text, str):
        data = text.encode("utf-8", "surrogateescape")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError(f"a {kind} is given as str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ValueError(f"a {kind} text must not contain a NUL character")
    secret = ctypes.create_string_buffer(data)
    value = ll.zmrInputValue()
    reason = ctypes.create_string_buffer(ll.zmrINPUT_REASON_SIZE)
    try:
        status = lib.zmrInputParse(KINDS[kind], ctypes.cast(secret, ctypes.c_char_p), ctypes.byref(value), reason,
                                   len(reason))
    finally:
        if kind in _SECRET:
            wipe(secret)
    if status != ll.zmrOK:
        raise ValueError(reason.value.decode("utf-8", "backslashreplace"))
    return value


def parse_input(kind: str, text: Union[str, bytes]) -> Any:
    """Reads text as a value of kind, by the rule the zmr command applies too.

    Kinds and values: "ean" the 13 digits; "serial", "channel", "profile" an
    int; "device" (EAN:SERIAL) an (ean, serial) pair; "ipv4" an IPv4Address;
    "ipv4-port" an (IPv4Address, port) pair; "mac" the lower-case text;
    "wep-passphrase", "wpa-passphrase" the number of characters; "ssid" and
    "ssid-hex" the SSID's bytes (a str SSID is taken as UTF-8). Raises
    ValueError with the reason a text is refused, TypeError for other types.
    """
    v = read(kind, text)
    if kind == "ean":
        return format_ean(v.ean_hi, v.ean_lo)
    if kind in ("serial", "channel", "profile"):
        return v.number
    if kind == "device":
        return format_ean(v.ean_hi, v.ean_lo), v.number
    if kind == "ipv4":
        return ipaddress.IPv4Address(bytes(v.address.address[:4]))
    if kind == "ipv4-port":
        return ipaddress.IPv4Address(bytes(v.address.address[:4])), v.address.address[4] | v.address.address[5] << 8
    if kind == "mac":
        return ":".join(f"{b:02x}" for b in v.address.address[:6])
    if kind in _SECRET:
        return v.length
    return bytes(v.bytes[: v.length])
