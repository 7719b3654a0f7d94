"""Discovery, the stored list, addresses and host names on the simulated devices."""
import ctypes
import ipaddress
import threading

import pytest

import zmrlib
from zmrlib import lowlevel as ll

NET = "10.1.255.255"


def by_name(devices):
    return {d.name: d for d in devices}


def test_discover_reports_each_device_in_python_types():
    found = by_name(zmrlib.discover(NET))
    assert list(found) == ["2012345200012:1001", "2012345200029:1002", "2012345100015:2001", "2099999000007:5"]
    bench = found["2012345200012:1001"]
    assert bench.family is zmrlib.Family.STORMWING and bench.family == "stormwing"
    assert bench.address == ipaddress.IPv4Address("10.1.2.11")
    assert (bench.found, bench.stored, bench.state, bench.mode) == (True, False, 0, 1)
    assert bench.reply_values == (1, 2, 3) and bench.device_kind == 2
    assert (bench.device_text_1, bench.device_text_2) == ("Bench A", "fw 3.12")
    assert bench.host_name == zmrlib.host_name(bench) == zmrlib.host_name("2012345200012:1001") == "zm-00012-001001"
    assert not bench.has_password and not bench.has_key
    assert found["2012345200029:1002"].peer_address == ipaddress.IPv4Address("10.1.2.50")
    assert found["2012345100015:2001"].family is zmrlib.Family.WIRELINK
    assert found["2099999000007:5"].family is zmrlib.Family.UNKNOWN
    assert len(bench.record) == ctypes.sizeof(ll.zmrDeviceInfo)


def test_search_addresses():
    assert [d.serial for d in zmrlib.discover(["10.1.2.255"])] == [1001, 1002, 5]
    assert [d.serial for d in zmrlib.discover([ipaddress.IPv4Address("10.1.3.13")])] == [2001]
    assert zmrlib.discover([]) == []
    for bad, exc in [(["10.1.2"], ValueError), (["10.1.2.255 "], ValueError), ([10], TypeError),
                     ("256.0.0.0", ValueError)]:
        with pytest.raises(exc):
            zmrlib.discover(bad)


@pytest.mark.parametrize("kwargs,exc", [({"timeout": 10.001}, ValueError), ({"delay": -1}, ValueError),
                                         ({"timeout": "1"}, TypeError), ({"delay": True}, TypeError)])
def test_times_are_checked_before_c(kwargs, exc):
    with pytest.raises(exc):
        zmrlib.discover(NET, **kwargs)
    zmrlib.discover(NET, timeout=10, delay=0)


def test_discover_store_stored_path():
    assert zmrlib.stored() == []
    found = by_name(zmrlib.discover(NET))
    bench, rack = found["2012345200012:1001"], found["2012345100015:2001"]
    zmrlib.store([bench, rack], {bench: ("bench-pw", "bench-key"), "2012345100015:2001": zmrlib.Secrets(password=b"r")})
    kept = zmrlib.stored()
    assert [d.name for d in kept] == [bench.name, rack.name]
    assert [(d.stored, d.found, d.state, d.peer_address) for d in kept] == [(True, False, None, None)] * 2
    assert (kept[0].has_password, kept[0].has_key, kept[1].has_password, kept[1].has_key) == (True, True, True, False)
    # A stored device listed again keeps the secrets it was stored with.
    again = by_name(zmrlib.discover(NET))
    assert again[bench.name].found and again[bench.name].stored
    zmrlib.store([again[rack.name], again[bench.name], again["2012345200029:1002"]])
    kept = zmrlib.stored()
    assert [d.serial for d in kept] == [2001, 1001, 1002]
    assert [(d.has_password, d.has_key) for d in kept] == [(True, False), (True, True), (False, False)]
    zmrlib.store([])
    assert zmrlib.stored() == []


def test_add_keeps_the_list_and_merges_in_place():
    found = by_name(zmrlib.discover(NET))
    bench, rack, vehicle = found["2012345200012:1001"], found["2012345100015:2001"], found["2012345200029:1002"]
    zmrlib.store([bench, rack], {bench: "old"})
    zmrlib.store([vehicle, rack], {rack: ("rack-pw", "rack-key")}, add=True)
    kept = zmrlib.stored()
    assert [d.serial for d in kept] == [1001, 2001, 1002]
    assert [(d.has_password, d.has_key) for d in kept] == [(True, False), (True, True), (False, False)]
    zmrlib.store([], add=True)
    assert len(zmrlib.stored()) == 3


def test_refused_stores_leave_the_list_as_it_was():
    found = by_name(zmrlib.discover(NET))
    bench, vehicle = found["2012345200012:1001"], found["2012345200029:1002"]
    zmrlib.store([bench])
    for devices, secrets, exc in [
        ([vehicle, vehicle], None, ValueError),                      # the library would empty the list first
        ([vehicle], {vehicle: "p" * 32}, ValueError),                # the list keeps 31 bytes
        ([vehicle], {vehicle: ("", "k" * 29)}, ValueError),          # and 28 of a key
        ([vehicle], {vehicle: "pass\0word"}, ValueError),
        ([vehicle], {vehicle: "\u20ac"}, ValueError),
        ([vehicle], {bench: "x"}, ValueError),                       # secrets of a device not stored
        ([vehicle], {"2012345200029-1002": "x"}, ValueError),
        ([vehicle], {vehicle: 5}, TypeError),
        ([vehicle.name], None, TypeError),
        (vehicle, None, TypeError),
        ([vehicle] * 65, None, ValueError),
    ]:
        with pytest.raises(exc):
            zmrlib.store(devices, secrets)
    assert [d.name for d in zmrlib.stored()] == [bench.name]
    zmrlib.store([vehicle], {vehicle: ("p" * 31, "k" * 28)})
    assert [(d.name, d.has_password, d.has_key) for d in zmrlib.stored()] == [(vehicle.name, True, True)]


def test_default_addresses_include_the_stored_devices():
    found = by_name(zmrlib.discover(NET))
    zmrlib.store([found["2012345100015:2001"]])
    assert zmrlib.default_addresses(interfaces=False) == [ipaddress.IPv4Address("10.1.3.13")]
    assert zmrlib.default_addresses(interfaces=False, stored=False) == []
    # The default search reaches the stored device at its own address.
    assert "2012345100015:2001" in by_name(zmrlib.discover())


def test_discovery_from_several_threads():
    # Runs share the library's result table: the package takes them in turn.
    results, errors = [], []

    def run():
        try:
            for _ in range(5):
                results.append(tuple(d.name for d in zmrlib.discover(NET, include_stored=False)))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert len(results) == 20 and len(set(results)) == 1 and len(results[0]) == 4


@pytest.mark.parametrize("text,kind,value", [
    ("192.168.1.20", "ipv4", ipaddress.IPv4Address("192.168.1.20")),
    ("10.0.0.1:8080", "ipv4-port", (ipaddress.IPv4Address("10.0.0.1"), 8080)),
    ("00:0A:ff:1b:2C:3d", "mac", "00:0a:ff:1b:2c:3d"),
])
def test_parse_address(text, kind, value):
    assert zmrlib.parse_address(text, kind) == value


@pytest.mark.parametrize("args,exc", [(("10.0.0.1", "ipv5"), ValueError), ((b"10.0.0.1\0", "ipv4"), ValueError),
                                      ((10, "ipv4"), TypeError), (("x", "mac"), zmrlib.ParameterError)])
def test_parse_address_refuses(args, exc):
    with pytest.raises(exc):
        zmrlib.parse_address(*args)


@pytest.mark.parametrize("bad,exc", [("2012345200012", ValueError), ("201234520001:1", ValueError),
                                     ("2012345200012:4294967296", ValueError), ("2012345200012:-1", ValueError),
                                     ("２012345200012:1", ValueError), (2012345200012, TypeError)])
def test_device_names_are_checked(bad, exc):
    with pytest.raises(exc):
        zmrlib.host_name(bad)


def test_clear_stored_at_exit_needs_the_device_list_mutex():
    # No helper service created the machine-wide mutex here: taking it fails, releasing it does not.
    try:
        zmrlib.clear_stored_at_exit(True)
    except zmrlib.ZmrError as e:
        assert e.status in (-2, -10)
    zmrlib.clear_stored_at_exit(False)
    with pytest.raises(TypeError):
        zmrlib.clear_stored_at_exit(1)
