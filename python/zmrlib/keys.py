"""WEP and WPA keys derived from passphrases, as the configuration documents derive them.

Passphrases and SSIDs follow the rules the zmr command applies (see
parse_input), and both give keys in lower-case hex.
"""
from __future__ import annotations

import ctypes
from typing import NamedTuple, Optional, Union

from . import lowlevel as ll
from ._core import call, lib, text_arg, wipe
from .inputs import parse_input

MAX_WPA_PASSPHRASE = 63
MAX_SSID = ll.zmrINPUT_SSID_MAX


class WepKeys(NamedTuple):
    """Four 40-bit keys (10 hex digits each) and the 104-bit key (26 hex digits)."""

    key1: str
    key2: str
    key3: str
    key4: str
    key104: str


def _passphrase(kind: str, passphrase: Union[str, bytes]) -> "ctypes.Array[ctypes.c_char]":
    """The passphrase in a buffer to wipe after use, once its rule has passed."""
    if not isinstance(passphrase, (str, bytes)):
        raise TypeError(f"the passphrase must be str or bytes, not {type(passphrase).__name__}")
    parse_input(kind, passphrase)
    data = passphrase.encode("ascii") if isinstance(passphrase, str) else passphrase
    return ctypes.create_string_buffer(data)


def wep_keys(passphrase: Union[str, bytes]) -> WepKeys:
    """The WEP keys of a passphrase of 1 to 63 printable ASCII characters."""
    secret = _passphrase("wep-passphrase", passphrase)
    keys = [ctypes.create_string_buffer(27) for _ in range(5)]
    try:
        call("derive the WEP keys", lib.zmrNetworkGenerateWepKeysEx, text_arg(secret), *keys)
        return WepKeys(*(k.value.decode("ascii") for k in keys))
    finally:
        wipe(secret)
        for k in keys:
            wipe(k)


def wpa_key(passphrase: Union[str, bytes], ssid: Optional[Union[str, bytes]] = None, *,
            ssid_hex: Optional[str] = None) -> str:
    """The WPA pre-shared key of a passphrase (8 to 63 printable ASCII
    characters) and an SSID, as 64 lower-case hex digits.

    The SSID is the bytes the network announces, 1 to 32: given as bytes, as
    str (taken as UTF-8), or as ssid_hex, two hex digits per byte, for an SSID
    that is not text.
    """
    if (ssid is None) == (ssid_hex is None):
        raise TypeError("give the SSID either as ssid or as ssid_hex")
    if ssid_hex is not None:
        name = parse_input("ssid-hex", ssid_hex)
    elif isinstance(ssid, (bytes, bytearray, memoryview)):
        name = bytes(ssid)  # may hold any byte, NUL included
        if not 1 <= len(name) <= MAX_SSID:
            parse_input("ssid", name)  # raises with the rule's reason
    else:
        name = parse_input("ssid", ssid)  # type: ignore[arg-type]
    secret = _passphrase("wpa-passphrase", passphrase)
    ssid_buffer = (ctypes.c_uint8 * len(name)).from_buffer_copy(name)
    key = ctypes.create_string_buffer(65)
    try:
        call("derive the WPA key", lib.zmrNetworkGenerateWpaKeysEx, text_arg(secret), ssid_buffer, len(name), key,
             len(key))
        return key.value.decode("ascii")
    finally:
        wipe(secret)
        wipe(key)
