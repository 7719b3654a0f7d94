"""Each test runs on its own simulated devices in a scratch ZMR_SIM_HOME."""
import json
import os
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("ZMR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
ZMR = os.environ.get("ZMR_TOOL")


def run_zmr(*args, **kwargs):
    """Runs the zmr command. The sanitizer runtime preloaded into this Python must
    not reach it: a clang build links its own, and two runtimes abort."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1"
    return subprocess.run([ZMR, *args], env=env, timeout=60, **kwargs)

# Two networks: two stormwing devices and a wirelink in 10.1.0.0/16, a foreign
# product beside them.
DEVICES = {
    "devices": [
        {"ean": "2012345200012", "serial": 1001, "device_text_1": "Bench A", "device_text_2": "fw 3.12",
         "address": "10.1.2.11", "state": 0, "mode": 1, "reply_values": [1, 2, 3], "device_kind": 2},
        {"ean": "2012345200029", "serial": 1002, "device_text_1": "Vehicle 7", "address": "10.1.2.12",
         "peer_address": "10.1.2.50", "state": 1, "mode": 1, "device_kind": 2},
        {"ean": "2012345100015", "serial": 2001, "device_text_1": "Rack 1", "address": "10.1.3.13",
         "state": 0, "mode": 2, "device_kind": 1},
        {"ean": "2099999000007", "serial": 5, "address": "10.1.2.14"},
    ]
}


@pytest.fixture(autouse=True)
def sim_home(tmp_path, monkeypatch):
    """A scratch simulation folder holding the device set above."""
    home = tmp_path / "sim"
    home.mkdir()
    (home / "devices.json").write_text(json.dumps(DEVICES))
    monkeypatch.setenv("ZMR_SIM_HOME", str(home))
    return home


@pytest.fixture
def docs():
    """The sample configuration documents."""
    return SOURCE_DIR / "tests" / "verify" / "docs"
