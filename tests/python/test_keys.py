"""Key derivations against published vectors and independent computations."""
import hashlib

import pytest

import zmrlib


@pytest.mark.parametrize("passphrase,ssid,key", [
    # IEEE 802.11i, annex H.4
    ("password", "IEEE", "F42C6FC52DF0EBEF9EBB4B90B38A5F902E83FE1B135A70E23AED762E9710A12E"),
    ("ThisIsAPassword", "ThisIsASSID", "0DC0D6EB90555ED6419756B9A15EC3E3209B63DF707DD508D14581F8982721AF"),
    ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Z" * 32, "BECB93866BB8C3832CB777C2F559807C8C59AFCB6EAE734885001300A981CC62"),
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
    return [out[i:i + 5].hex().upper() for i in range(0, 20, 5)]


@pytest.mark.parametrize("passphrase", ["a", "MyPassphrase", "x" * 63])
def test_wep_keys(passphrase):
    keys = zmrlib.wep_keys(passphrase)
    data = passphrase.encode()
    md5 = hashlib.md5((data * 64)[:64]).hexdigest().upper()[:26]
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


def test_refused_derivations_raise():
    with pytest.raises(zmrlib.ParameterError):
        zmrlib.wep_keys("")
    with pytest.raises(zmrlib.ParameterError):
        zmrlib.wpa_key("bad\x7fchar", "ssid")
    with pytest.raises(TypeError):
        zmrlib.wep_keys(b"x".decode)
