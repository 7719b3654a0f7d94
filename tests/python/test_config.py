"""Configuration sessions on the simulated CAN channels."""
import json
import subprocess
import sys
import threading

import pytest

import zmrlib
from zmrlib import Mode

# Channel i is device i of the device file.
CONFIGURED = {
    "devices": [
        {"ean": "2012345200012", "serial": 1001, "address": "10.1.2.11",
         "profiles": ["bench-wep", "bench-wpa2", "", ""], "active_profile": 0},
        {"ean": "2012345100015", "serial": 2001, "address": "10.1.3.13", "profiles": ["rack-static", "rack-dhcp"]},
        {"ean": "2012345200029", "serial": 1002, "address": "10.1.2.12", "reachable": False},
    ]
}


@pytest.fixture(autouse=True)
def configured(sim_home):
    (sim_home / "devices.json").write_text(json.dumps(CONFIGURED))


def test_read_the_active_profile():
    with zmrlib.ConfigSession(1) as s:
        assert repr(s) == "<ConfigSession channel=1 mode=READ_ONLY open>"
        document = s.get_xml()
    assert s.closed
    assert "<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>" in document
    zmrlib.verify_xml(document)
    with zmrlib.ConfigSession(0, Mode.READ_ONLY, "bench-admin", profile=1) as s:
        document = s.get_xml()
    assert "<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>" in document
    zmrlib.verify_xml(document)


def test_profiles_and_passwords():
    assert zmrlib.profiles(0) == zmrlib.Profiles(active=0, count=4)
    assert zmrlib.profiles(1) == (0, 2)
    with pytest.raises(zmrlib.PasswordError):
        zmrlib.ConfigSession(0, Mode.READ_ONLY, "wrong", profile=1)
    with zmrlib.ConfigSession(0, Mode.READ_ONLY, "bench-admin", profile=1) as s:
        assert "plant-net" in s.get_xml()
    zmrlib.set_active_profile(0, 1)
    assert zmrlib.profiles(0).active == 1
    with zmrlib.ConfigSession(0, password=b"bench-admin") as s:  # the active profile
        assert "plant-net" in s.get_xml()
    summary = zmrlib.profile_summary(0, 1)
    assert "Plant network (WPA2)" in summary
    for secret in ("bench-admin", "bench-access", "plant-net-passphrase", "NETWORK_SECURITY"):
        assert secret not in summary


def test_write_read_back_and_clear():
    with zmrlib.ConfigSession(1, Mode.READ_ONLY, "rack-admin", profile=1) as s:
        document = s.get_xml()
    changed = document.replace('protected="YES"', 'protected="NO"').replace(' password="rack-admin"', "")
    assert changed != document
    with zmrlib.ConfigSession(1, Mode.READ_WRITE, "rack-admin", profile=1) as s:
        s.set_xml(changed)
    with zmrlib.ConfigSession(1, Mode.READ_ONLY, "", profile=1) as s:
        written = s.get_xml()
    assert 'protected="NO"' in written and "rack-admin" not in written
    assert zmrlib.xml_to_area(written) == zmrlib.xml_to_area(changed)
    with zmrlib.ConfigSession(1, Mode.ERASE, profile=1) as s:
        with pytest.raises(zmrlib.PermissionDeniedError):
            s.get_xml()
        s.clear()
    with zmrlib.ConfigSession(1, Mode.READ_ONLY, profile=1) as s:
        with pytest.raises(zmrlib.ZmrError):
            s.get_xml()


def test_a_write_over_a_profile_changed_since_it_was_read_is_refused():
    with zmrlib.ConfigSession(1, Mode.READ_ONLY, profile=0) as s:
        read = s.get_xml()
    mine = read.replace('host_name="rack-1"', 'host_name="mine"')
    with zmrlib.ConfigSession(1, Mode.READ_WRITE, profile=0) as other:
        other.set_xml(read.replace('host_name="rack-1"', 'host_name="theirs"'))
        changed = other.get_xml()
    assert changed != read
    with zmrlib.ConfigSession(1, Mode.READ_WRITE, profile=0) as s:
        with pytest.raises(zmrlib.ProfileChangedError) as refused:
            s.set_xml(mine, if_unchanged=read)
        assert isinstance(refused.value, zmrlib.ChecksumError) and "another writer" in str(refused.value)
        assert s.get_xml() == changed
        s.set_xml(mine, if_unchanged=changed)
        assert 'host_name="mine"' in s.get_xml()


def test_refused_writes():
    with zmrlib.ConfigSession(1) as s:
        rack_document = s.get_xml()
        with pytest.raises(zmrlib.PermissionDeniedError):
            s.set_xml(rack_document)
        with pytest.raises(zmrlib.PermissionDeniedError):
            s.clear()
    with zmrlib.ConfigSession(0, Mode.READ_WRITE) as s:
        before = s.get_xml()
        with pytest.raises(zmrlib.ParameterError, match="product family"):
            s.set_xml(rack_document)  # a wirelink document for a stormwing device
        broken = before.replace('channel="', 'channel="x', 1)
        with pytest.raises(zmrlib.XmlValidationError) as e:
            s.set_xml(broken)
        assert e.value.line and e.value.converter_status == -4 and "channel" in e.value.message
        assert s.get_xml() == before


def test_sessions_and_channels():
    s = zmrlib.ConfigSession(0)
    with pytest.raises(zmrlib.ParameterError):
        zmrlib.ConfigSession(0)  # one session per channel
    s.close()
    s.close()
    for use in (s.get_xml, s.clear, s.host_name, s.rssi_rtt, lambda: s.set_xml("<x/>")):
        with pytest.raises(zmrlib.SessionClosedError) as e:
            use()
        assert isinstance(e.value, ValueError) and isinstance(e.value, zmrlib.ZmrError)
    with zmrlib.ConfigSession(0):
        pass
    with pytest.raises(zmrlib.ParameterError):
        zmrlib.ConfigSession(3)  # no device behind it
    with pytest.raises(zmrlib.UnreachableError):
        zmrlib.ConfigSession(2)


@pytest.mark.parametrize("args,kwargs,exc", [
    ((64,), {}, ValueError), ((-1,), {}, ValueError), (("0",), {}, TypeError), ((True,), {}, TypeError),
    ((0, 3), {}, ValueError), ((0, "READ_ONLY"), {}, ValueError), ((0, Mode.READ_ONLY, "a\0b"), {}, ValueError),
    ((0, Mode.READ_ONLY, 5), {}, TypeError), ((0,), {"profile": -1}, ValueError), ((0,), {"profile": 1.0}, TypeError),
])
def test_bad_session_arguments(args, kwargs, exc):
    with pytest.raises(exc):
        zmrlib.ConfigSession(*args, **kwargs)
    zmrlib.ConfigSession(0).close()  # nothing was left open


@pytest.mark.parametrize("call,exc", [
    (lambda: zmrlib.profiles(64), ValueError), (lambda: zmrlib.set_active_profile(0, -1), ValueError),
    (lambda: zmrlib.profile_summary(0, None), TypeError), (lambda: zmrlib.set_active_profile(0, 9), zmrlib.ParameterError),
])
def test_bad_profile_arguments(call, exc):
    with pytest.raises(exc):
        call()


def test_sessions_from_several_threads():
    errors = []
    with zmrlib.ConfigSession(1) as shared:
        expected = shared.get_xml()

        def work(channel):
            try:
                for _ in range(5):
                    assert shared.get_xml() == expected
                    with zmrlib.ConfigSession(channel) as own:
                        own.get_xml()
                    zmrlib.verify_xml(expected)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=work, args=(0,)) for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    # Two threads may want channel 0 at once: the loser gets ParameterError, nothing worse.
    assert all(isinstance(e, zmrlib.ParameterError) for e in errors), errors


def test_a_session_left_open_is_closed_at_exit(sim_home):
    code = "import zmrlib; s = zmrlib.ConfigSession(0); print(len(s.get_xml()) > 0)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "True"
