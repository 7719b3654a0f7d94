"""WEP and WPA keys derived from passphrases, as the configuration documents derive them."""
from __future__ import annotations

import ctypes
from typing import NamedTuple, Union

from ._core import call, lib, text_arg, to_bytes, wipe

#: The WPA pre-shared key takes at most 63 passphrase bytes and 32 SSID bytes.
MAX_WPA_PASSPHRASE = 63
MAX_SSID = 32


class WepKeys(NamedTuple):
    """Four 40-bit keys (10 hex digits each) and the 104-bit key (26 hex digits)."""

    key1: str
    key2: str
    key3: str
    key4: str
    key104: str


def wep_keys(passphrase: Union[str, bytes]) -> WepKeys:
    """The WEP keys of a passphrase (str is taken as ISO-8859-1, as in documents)."""
    secret = ctypes.create_string_buffer(to_bytes(passphrase, "the passphrase"))
    keys = [ctypes.create_string_buffer(32) for _ in range(5)]
    try:
        call("derive the WEP keys", lib.zmrNetworkGenerateWepKeys, text_arg(secret), *keys)
        return WepKeys(*(k.value.decode("ascii") for k in keys))
    finally:
        wipe(secret)
        for k in keys:
            wipe(k)


def wpa_key(passphrase: Union[str, bytes], ssid: Union[str, bytes]) -> str:
    """The WPA pre-shared key of a passphrase and SSID, as 64 upper-case hex digits."""
    secret = ctypes.create_string_buffer(to_bytes(passphrase, "the passphrase", MAX_WPA_PASSPHRASE))
    name = ctypes.create_string_buffer(to_bytes(ssid, "the SSID", MAX_SSID))
    key = ctypes.create_string_buffer(65)
    try:
        call("derive the WPA key", lib.zmrNetworkGenerateWpaKeys, text_arg(secret), text_arg(name), key)
        return key.value.decode("ascii")
    finally:
        wipe(secret)
        wipe(key)
