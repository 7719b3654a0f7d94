"""Key derivations against published vectors and independent computations."""
import hashlib

import pytest

import zmrlib


@pytest.mark.parametrize("passphrase,ssid,key", [
    # IEEE 802.11i, annex H.4
    ("password", "IEEE", "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"),
    ("ThisIsAPassword", "ThisIsASSID", "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"),
    ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Z" * 32, "becb93866bb8c3832cb777c2f559807c8c59afcb6eae734885001300a981cc62"),
])
def test_wpa_key_vectors(passphrase, ssid, key):
    assert zmrlib.wpa_key(passphrase, ssid) == key
    assert zmrlib.wpa_key(passphrase.encode(), ssid.encode()) == key


def _wep40(passphrase: bytes):
    seed = 0
    for i, c in enumerate(passphrase):
        seed ^= c << (8 * (i % 4))
    out = bytearray()
    for _ in range(20):
        seed = (seed * 0x343FD + 0x269EC3) & 0xFFFFFFFF
        out.append((seed >> 16) & 0xFF)
    return [out[i:i + 5].hex() for i in range(0, 20, 5)]


@pytest.mark.parametrize("passphrase", ["a", "MyPassphrase", "x" * 63])
def test_wep_keys(passphrase):
    keys = zmrlib.wep_keys(passphrase)
    data = passphrase.encode()
    md5 = hashlib.md5((data * 64)[:64]).hexdigest()[:26]
    assert list(keys) == _wep40(data) + [md5]
    assert all(len(k) == 10 for k in keys[:4]) and len(keys.key104) == 26


@pytest.mark.parametrize("args,exc", [
    (("p" * 64, "ssid"), ValueError),      # the library would use 63 bytes of it
    (("password", "s" * 33), ValueError),  # and 32 of the SSID
    (("pass\0word", "ssid"), ValueError), ((None, "ssid"), TypeError), (("password", 7), TypeError),
])
def test_wpa_arguments_checked_before_c(args, exc):
    with pytest.raises(exc):
        zmrlib.wpa_key(*args)


def test_refused_passphrases_raise_value_error_before_c():
    with pytest.raises(ValueError):
        zmrlib.wep_keys("")
    with pytest.raises(ValueError):
        zmrlib.wep_keys("a" * 100)
    with pytest.raises(ValueError):
        zmrlib.wpa_key("bad\x7fchar", "ssid")
    with pytest.raises(ValueError):
        zmrlib.wpa_key("pässword", "ssid")
    with pytest.raises(TypeError):
        zmrlib.wep_keys(b"x".decode)
