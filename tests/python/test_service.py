"""The helper service: start, stop, and device status questions over its socket."""
import json
import time

import pytest

import zmrlib
from zmrlib import ServiceState, StartResult, service

DEVICES = {
    "devices": [
        {"ean": "2012345200012", "serial": 1001, "address": "10.1.2.11"},
        {"ean": "2012345200029", "serial": 1002, "address": "10.1.2.12", "peer_address": "10.1.2.50", "busy": True},
        {"ean": "2012345100015", "serial": 2001, "address": "10.1.3.13"},
    ]
}


def wait_until(running, seconds=15.0):
    deadline = time.monotonic() + seconds
    while service.running() != running:
        assert time.monotonic() < deadline, f"the helper service did not {'start' if running else 'stop'}"
        time.sleep(0.05)


@pytest.fixture
def helper(sim_home):
    (sim_home / "devices.json").write_text(json.dumps(DEVICES))
    zmrlib.store([d for d in zmrlib.discover("10.1.255.255") if d.serial in (1001, 1002)])
    yield
    service.stop()
    wait_until(False)


def test_start_ask_and_stop(helper):
    assert not service.running()
    service.start()
    wait_until(True)
    service.start()  # already running: fine
    bench = next(d for d in zmrlib.stored() if d.serial == 1001)
    assert zmrlib.device_status(bench) == zmrlib.DeviceStatus(ServiceState.STARTED, None)
    assert zmrlib.device_status("2012345200029:1002") == zmrlib.DeviceStatus(ServiceState.UNWILLING, StartResult.IN_USE)
    assert zmrlib.device_status("2012345100015:2001").state is ServiceState.VOID  # not stored
    text = zmrlib.device_status_text("2012345200029:1002")
    assert text.startswith("2012345200029:1002: ") and "10.1.2.50" in text
    service.stop()
    wait_until(False)
    service.stop()  # not running: fine
    with pytest.raises(zmrlib.ZmrTimeoutError):
        zmrlib.device_status(bench)  # nobody answers


@pytest.mark.parametrize("device,exc", [("2012345200012", ValueError), (1001, TypeError),
                                        ("0000000000000:1", ValueError), ("2012300000000:1", ValueError)])
def test_devices_are_checked_before_asking(device, exc):
    with pytest.raises(exc):
        zmrlib.device_status(device)
    with pytest.raises(exc):
        zmrlib.device_status_text(device)
