"""Fleet backups from Python: the files zmr writes and reads, both ways, and the shared manifest cases."""
import copy
import json
import shutil
import stat
from pathlib import Path

import pytest

import zmrlib
from conftest import SOURCE_DIR, ZMR, run_zmr
from zmrlib import fleet

PASSWORDS = {"2012345200012:1001": "bench-admin", "2012345200029:1002": "vehicle-admin",
             "2012345100015:2001": "rack-admin"}
DEVICES = {"devices": [
    {"ean": "2012345200012", "serial": 1001, "address": "10.1.2.11", "profiles": ["bench-wep", "bench-wpa2", "", ""]},
    {"ean": "2012345200029", "serial": 1002, "address": "10.1.2.12", "profiles": ["vehicle-wpa2", ""]},
    {"ean": "2012345100015", "serial": 2001, "address": "10.1.3.13", "profiles": ["rack-static", "rack-dhcp"],
     "active_profile": 1},
]}
needs_zmr = pytest.mark.skipif(not ZMR, reason="ZMR_TOOL names no zmr command")


@pytest.fixture
def fleet_home(sim_home):
    (sim_home / "devices.json").write_text(json.dumps(DEVICES))
    return sim_home


def areas(home: Path) -> dict:
    """Every profile file and active-profile file of the simulated devices."""
    return {str(p.relative_to(home)): p.read_bytes() for p in sorted((home / "profiles").glob("*/*"))
            if p.name != "lock"}


def passwords_file(tmp_path: Path) -> Path:
    path = tmp_path / "pw"
    path.write_text("".join(f"{k} {v}\n" for k, v in PASSWORDS.items()))
    path.chmod(0o600)
    return path


def change_devices() -> None:
    with zmrlib.ConfigSession(0, zmrlib.Mode.READ_WRITE, profile=0) as s:
        s.set_xml(s.get_xml().replace('ssid="bench-lab"', 'ssid="yard"'))
    with zmrlib.ConfigSession(2, zmrlib.Mode.ERASE, profile=0) as s:
        s.clear()
    zmrlib.set_active_profile(2, 0)


def test_round_trip_with_secrets_never_shown(fleet_home, tmp_path):
    result = zmrlib.backup(tmp_path / "bk", passwords=PASSWORDS)
    assert result.ok and result.devices == list(PASSWORDS)
    assert stat.S_IMODE((tmp_path / "bk").stat().st_mode) == 0o700
    assert {stat.S_IMODE(p.stat().st_mode) for p in (tmp_path / "bk").rglob("*.xml")} == {0o600}
    before = areas(fleet_home)
    change_devices()
    with zmrlib.ConfigSession(0, zmrlib.Mode.READ_WRITE, "bench-admin", profile=1) as s:
        s.set_xml(s.get_xml().replace('passphrase="plant-net-passphrase"', 'passphrase="new-secret-words"'))

    diffs = zmrlib.diff(tmp_path / "bk", passwords=PASSWORDS)
    assert [(d["serial"], d["state"]) for d in diffs] == [(1001, "changed"), (1002, "unchanged"), (2001, "changed")]
    bench = diffs[0]["profiles"]
    assert bench[0]["changes"] == [{"element": "NETWORK", "attribute": "ssid", "change": "changed", "secret": False,
                                    "old": "bench-lab", "new": "yard"}]
    assert bench[1]["changes"] == [{"element": "NETWORK_SECURITY/WPA_WPA2", "attribute": "passphrase",
                                    "change": "changed", "secret": True, "old": None, "new": None}]
    assert "new-secret-words" not in json.dumps(diffs) and "plant-net-passphrase" not in json.dumps(diffs)
    assert diffs[2]["active_profile"] == {"old": 1, "new": 0}

    changed = areas(fleet_home)
    plan = zmrlib.restore(tmp_path / "bk", dry_run=True, passwords=PASSWORDS)
    assert plan["ok"] and [p["state"] for p in plan["devices"][2]["profiles"]] == ["configured", "unchanged"]
    assert areas(fleet_home) == changed

    seen = []
    done = zmrlib.restore(tmp_path / "bk", passwords=PASSWORDS, progress=seen.append)
    assert done["ok"] and len(seen) == 3
    assert [(d["written"], d["active_profile"]) for d in done["devices"]] == [([1, 0], "unchanged"), ([], "unchanged"),
                                                                              ([0], "set")]
    assert areas(fleet_home) == before
    again = zmrlib.restore(tmp_path / "bk", passwords=PASSWORDS)
    assert [d["written"] for d in again["devices"]] == [[], [], []]


def test_passwords_asked_once_per_device_and_files_owner_only(fleet_home, tmp_path):
    asked = []
    result = zmrlib.backup(tmp_path / "bk", ask=lambda device: asked.append(device) or PASSWORDS[device])
    assert result.ok and asked == list(PASSWORDS)
    pw = passwords_file(tmp_path)
    pw.chmod(0o644)
    with pytest.raises(zmrlib.BackupError, match="may be read by others"):
        zmrlib.diff(tmp_path / "bk", passwords=pw)
    pw.chmod(0o600)
    assert all(d["state"] == "unchanged" for d in zmrlib.diff(tmp_path / "bk", passwords=pw))
    with pytest.raises(zmrlib.BackupError, match="not empty"):
        zmrlib.backup(tmp_path / "bk")
    partial = zmrlib.backup(tmp_path / "bk2")  # no passwords: protected devices fail, the rest is saved
    assert partial.devices == [] and [f["reason"] for f in partial.failed] == ["wrong configuration password"] * 3


@needs_zmr
@pytest.mark.parametrize("made_by", ["zmr", "python"])
def test_a_backup_by_one_face_restores_through_the_other(fleet_home, tmp_path, made_by):
    pw = passwords_file(tmp_path)
    if made_by == "zmr":
        run_zmr("backup", "-o", str(tmp_path / "bk"), "--passwords", str(pw), check=True)
    else:
        assert zmrlib.backup(tmp_path / "bk", passwords=pw).ok
    before = areas(fleet_home)
    change_devices()
    if made_by == "zmr":
        assert zmrlib.restore(tmp_path / "bk", passwords=pw)["ok"]
    else:
        run_zmr("restore", str(tmp_path / "bk"), "--passwords", str(pw), check=True)
    assert areas(fleet_home) == before
    tool = run_zmr("diff", str(tmp_path / "bk"), "--passwords", str(pw), "--json", check=True,
                   capture_output=True, text=True)
    assert json.loads(tool.stdout)["devices"] == zmrlib.diff(tmp_path / "bk", passwords=pw)


def edited(manifest: dict, case: dict) -> str:
    if "text" in case:
        return case["text"]
    m = copy.deepcopy(manifest)
    if "set" in case:
        path, value = case["set"]
        target = m
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
    if "copy_device" in case:
        m["devices"].append(copy.deepcopy(m["devices"][case["copy_device"]]))
    return json.dumps(m)


@needs_zmr
def test_manifest_cases_judged_alike_by_both_faces(fleet_home, tmp_path):
    table = json.loads((SOURCE_DIR / "tests" / "cli_backup" / "manifest_cases.json").read_text())["cases"]
    good = tmp_path / "good"
    assert zmrlib.backup(good, passwords=PASSWORDS).ok
    manifest = json.loads((good / "manifest.json").read_text())
    for case in table:
        folder = tmp_path / case["case"].replace(" ", "-")
        shutil.copytree(good, folder)
        (folder / "manifest.json").write_text(edited(manifest, case))
        tool = run_zmr("diff", str(folder), "--passwords", str(passwords_file(tmp_path)),
                       capture_output=True, text=True)
        try:
            zmrlib.diff(folder, passwords=PASSWORDS)
            python_error = None
        except zmrlib.BackupError as e:
            python_error = str(e)
        expected = case["error"]
        assert python_error == expected, case["case"]
        assert (tool.stderr.strip() == f"zmr: diff: {expected}") if expected else tool.returncode == 0, \
            (case["case"], tool.stderr)


def test_diff_documents_is_the_library_rule():
    # Both documents in the converter's own form: attribute order and number forms do not count.
    wpa = (SOURCE_DIR / "sim" / "velaflash" / "demo" / "bench-wpa2.xml").read_text("latin-1")
    reordered = wpa.replace('<ROAMING_SETTINGS threshold="70" channels="0x7FF"/>',
                            '<ROAMING_SETTINGS channels="0x7ff" threshold="70"/>')
    assert zmrlib.diff_documents(wpa, reordered) == []
    other = wpa.replace('password="bench-admin"', 'password="other"')
    other = other.replace('<ROAMING_SETTINGS threshold="70" channels="0x7FF"/>', '')
    assert zmrlib.diff_documents(wpa, other) == [
        {"element": "CONFIG_PROTECTION", "attribute": "password", "change": "changed", "secret": True, "old": None,
         "new": None},
        {"element": "ROAMING_SETTINGS", "attribute": None, "change": "removed", "secret": False, "old": None,
         "new": None},
        {"element": "ROAMING_SETTINGS", "attribute": "threshold", "change": "removed", "secret": False, "old": "70",
         "new": None},
        {"element": "ROAMING_SETTINGS", "attribute": "channels", "change": "removed", "secret": False,
         "old": "2047", "new": None},
    ]
    with pytest.raises(zmrlib.ZmrError):
        zmrlib.diff_documents(wpa, "<ZELMAR>")
