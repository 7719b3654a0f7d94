"""Network and WLAN queries on a session, on the simulated devices' default networks."""
import ipaddress
import json

import pytest

import zmrlib
from conftest import ZMR, run_zmr

DEVICES = {
    "devices": [
        {"ean": "2012345200012", "serial": 1001, "address": "10.1.2.11"},
        {"ean": "2012345100015", "serial": 2001, "address": "10.1.3.13"},
    ]
}


@pytest.fixture(autouse=True)
def devices(sim_home):
    (sim_home / "devices.json").write_text(json.dumps(DEVICES))


def test_network_queries():
    with zmrlib.ConfigSession(0) as s:
        assert s.network() == zmrlib.NetworkInfo(
            address=ipaddress.IPv4Address("10.1.2.11"), mac="02:00:12:00:03:e9",
            netmask=ipaddress.IPv4Address("255.255.255.0"), gateway=ipaddress.IPv4Address("10.1.2.1"), value12=1)
        assert s.connection_status() == zmrlib.ConnectionStatus(state=11, value3=5500, value4=11000, value5=-60,
                                                                value6=6, value7=-30)
        assert s.host_name() == "zm-00012-001001"
        assert s.rssi_rtt() == zmrlib.RssiRtt(rssi=[-52, -55, -53, -61, -54], rtt=[2, 3, 2, 5, 3])
        s.connection_test(True)
        s.connection_test(False)
        with pytest.raises(TypeError):
            s.connection_test(1)


def test_wlan_scan_yields_each_network_with_its_security():
    with zmrlib.ConfigSession(0, zmrlib.Mode.ERASE) as s:  # any mode may query
        networks = list(s.wlan_scan())
    assert [(n.ssid, n.security) for n in networks] == [
        ("workshop-guest", "OPEN"),
        ("old-scanner", "WEP"),
        ("forklift-net", "WPA: G-TKIP P1-TKIP (PSK)"),
        ("depot-can", "WPA2: G-AES P1-AES (PSK)"),
        ("corp-secure", "WPA2: G-AES P1-AES (RADIUS)"),
        ("yard-mixed", "WPA: G-TKIP P1-TKIP (PSK) WPA2: G-TKIP P1-TKIP P2-AES (PSK)"),
        ("Stormwing Vehicle Depot North", "WPA2: G-AES P1-AES (PSK)"),  # an SSID in two replies
    ]
    first = networks[0]
    assert first.mac == "02:5a:10:00:00:01" and first.value2 == -48 and first.value0 == 1
    assert not first.wpa.offered and not first.wpa2.offered
    assert networks[3].wpa2 == zmrlib.CipherInfo(info0=1, info1=0, group_cipher=4, suites=0xA4)
    assert networks[6].mac == "02:5a:10:00:00:07"


@pytest.mark.skipif(not ZMR, reason="needs the zmr command")
def test_scan_names_are_the_announced_bytes_as_in_zmr(sim_home):
    # Names a JSON text cannot hold come as hex: Latin-1 "Café", a control character.
    names = [{"ssid_hex": "436166e9"}, {"ssid": "café"}, {"ssid_hex": "6c6162310a"}, {"ssid": ""}]
    scan = [dict(name, mac=f"02:00:00:00:00:0{i}") for i, name in enumerate(names)]
    devices = {"devices": [dict(DEVICES["devices"][0], network={"scan": scan})]}
    (sim_home / "devices.json").write_text(json.dumps(devices))
    with zmrlib.ConfigSession(0) as s:
        networks = list(s.wlan_scan())
    assert [n.ssid_bytes for n in networks] == [b"Caf\xe9", "café".encode(), b"lab1\n", b""]
    r = run_zmr("wlan", "scan", "0", "--json", capture_output=True)
    assert r.returncode == 0, r.stderr
    assert [(n.ssid, n.ssid_hex) for n in networks] == [(j["ssid"], j["ssid_hex"]) for j in json.loads(r.stdout)]
    assert [n.ssid for n in networks] == [None, "café", None, ""]
    # The scanned bytes give the key the command gives for them in hex.
    for n in networks[:3]:
        r = run_zmr("keys", "wpa", "--ssid-hex", n.ssid_hex, "--json", input=b"password\n", capture_output=True)
        assert r.returncode == 0, r.stderr
        assert zmrlib.wpa_key("password", n.ssid_bytes) == json.loads(r.stdout)["psk"]


def test_scan_parameters_are_checked_before_c():
    with zmrlib.ConfigSession(0) as s:
        for args, kwargs, exc in [((2**31,), {}, ValueError), (("1",), {}, TypeError),
                                  ((), {"wait": -1}, ValueError), ((), {"wait": "1"}, TypeError)]:
            with pytest.raises(exc):
                s.wlan_scan(*args, **kwargs)


def test_a_device_without_radio_refuses_the_scan():
    with zmrlib.ConfigSession(1) as s:
        with pytest.raises(zmrlib.ZmrError):
            list(s.wlan_scan(wait=0.2))
        assert s.rssi_rtt().rssi == []


@pytest.mark.parametrize("capability,wpa,wpa2,text", [
    (0, None, None, "OPEN"),
    (0x11, None, None, "WEP"),
    (0, None, zmrlib.CipherInfo(group_cipher=4, suites=0xA4), "WPA2: G-AES P1-AES (PSK)"),
    (0, zmrlib.CipherInfo(group_cipher=2, suites=0x9242), None, "WPA: G-TKIP P1-TKIP P2-AES P3-TKIP (RADIUS)"),
    (0, zmrlib.CipherInfo(group_cipher=3, suites=0), None, "WPA:"),
])
def test_security_text(capability, wpa, wpa2, text):
    assert zmrlib.security_text(capability, wpa, wpa2) == text


def test_security_text_arguments_are_checked():
    with pytest.raises(TypeError):
        zmrlib.security_text("0")
    with pytest.raises(ValueError):
        zmrlib.security_text(0, zmrlib.CipherInfo(group_cipher=2**31))
