"""The page's gate and JSON API, over loopback without a browser."""
import json
import re
import threading

import pytest

from conftest import stop_ui


def test_binds_loopback_only(ui):
    # The listening socket's own address is 127.0.0.1, never a wildcard.
    listening = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if state == "0A" and int(local.split(":")[1], 16) == ui.port:
                listening.add(local.split(":")[0])
    assert listening == {"0100007F"}


# (what, method, path, headers, host, cookie, expected status)
GATE_CASES = [
    ("no token", "GET", "/api/channels", {}, None, False, 403),
    ("wrong cookie", "GET", "/api/channels", {"Cookie": "zmr_token=00000000000000000000000000000000"}, None, False, 403),
    ("wrong token header", "GET", "/api/channels", {"X-Zmr-Token": "x" * 32}, None, False, 403),
    ("token in the cookie", "GET", "/api/channels", {}, None, True, 200),
    ("loopback by name", "GET", "/api/channels", {}, "localhost:{port}", True, 200),
    ("foreign host (DNS rebinding)", "GET", "/api/channels", {}, "evil.example:{port}", True, 403),
    ("foreign host, loopback port missing", "GET", "/", {}, "127.0.0.1", True, 403),
    ("page with the token", "GET", "/", {}, None, True, 200),
    ("script without the token", "GET", "/app.js", {}, None, False, 403),
    ("POST without Origin", "POST", "/api/keys/wep", {"X-Zmr-Token": "{token}"}, None, True, 403),
    ("cross-site POST", "POST", "/api/keys/wep", {"Origin": "http://evil.example", "X-Zmr-Token": "{token}"}, None, True, 403),
    ("POST of another local port", "POST", "/api/keys/wep", {"Origin": "http://127.0.0.1:1", "X-Zmr-Token": "{token}"}, None, True, 403),
    ("cross-site restore", "POST", "/api/restore", {"Origin": "http://evil.example", "X-Zmr-Token": "{token}"}, None, True, 403),
    ("restore without the token header", "POST", "/api/restore", {"Origin": "{origin}"}, None, True, 403),
    ("same-origin POST with the cookie alone", "POST", "/api/keys/wep", {"Origin": "{origin}"}, None, True, 403),
    ("same-origin POST with the token header", "POST", "/api/keys/wep", {"Origin": "{origin}", "X-Zmr-Token": "{token}"}, None, True, 200),
]


@pytest.mark.parametrize("what,method,path,headers,host,cookie,expected", GATE_CASES, ids=[c[0] for c in GATE_CASES])
def test_gate(ui, what, method, path, headers, host, cookie, expected):
    fill = lambda s: s.format(port=ui.port, token=ui.token, origin=ui.origin)
    headers = {k: fill(v) for k, v in headers.items()}
    body = {"passphrase": "bench"} if method == "POST" else None
    status, res, data = ui.request(method, path, body, headers, host=fill(host) if host else None, cookie=cookie)
    assert status == expected, data
    # Refusals and answers alike carry the strict policy.
    csp = res.getheader("Content-Security-Policy")
    assert "default-src 'none'" in csp and "script-src 'self'" in csp and "frame-ancestors 'none'" in csp
    assert res.getheader("X-Content-Type-Options") == "nosniff"
    if expected == 403:
        assert b"key1" not in data and b"2012345" not in data


def test_first_visit_turns_the_token_into_a_cookie(ui):
    status, res, _ = ui.request("GET", f"/?token={ui.token}", cookie=False)
    assert status == 303 and res.getheader("Location") == "/"
    cookie = res.getheader("Set-Cookie")
    assert cookie.startswith(f"zmr_token={ui.token};") and "HttpOnly" in cookie and "SameSite=Strict" in cookie
    status, _, _ = ui.request("GET", "/?token=" + "0" * 32, cookie=False)
    assert status == 403


def test_stored_list_with_secrets_never_echoed(ui):
    devices = ui.api("POST", "/api/discover", {})
    first = next(d for d in devices if d["found"])
    body = {"devices": [{"ean": first["ean"], "serial": first["serial"], "password": "s3cret-pw", "key": "k3y"}]}
    result = ui.api("POST", "/api/store", body)
    assert [(d["ean"], d["serial"], d["password"], d["key"]) for d in result["stored"]] == \
        [(first["ean"], first["serial"], True, True)]
    assert "s3cret" not in json.dumps(result)
    assert ui.api("GET", "/api/stored") == result["stored"]
    # The same list as the command reads.
    assert json.loads(ui.zmr("stored", "--json").stdout) == result["stored"]
    rc, out, err = stop_ui(ui)
    assert rc == 0 and "s3cret" not in out + err and "k3y" not in out + err


@pytest.mark.parametrize("body,message", [
    ({"devices": [{"ean": "2012345200012", "serial": 1001, "password": "x" * 32}]}, "longer than 31"),
    ({"devices": [{"ean": "2012345200013", "serial": 1001}]}, "check digit"),
    ({"devices": [{"ean": "2012345200012", "serial": 1001}, {"ean": "2012345200012", "serial": 1001}]}, "named twice"),
    ({"devices": []}, "name the devices"),
])
def test_store_refusals_change_nothing(ui, body, message):
    before = ui.api("GET", "/api/stored")
    data = ui.api("POST", "/api/store", body, expect=400)
    assert message in data["error"]
    assert ui.api("GET", "/api/stored") == before


def test_channels_and_profiles_match_the_command(ui):
    assert ui.api("GET", "/api/channels") == json.loads(ui.zmr("channels", "--json").stdout)
    profiles = ui.api("GET", "/api/channels/0/profiles")
    assert profiles["profiles"] == json.loads(ui.zmr("config", "info", "0", "--all", "--json").stdout)
    assert ui.api("GET", "/api/channels/9/profiles", expect=404)["error"].startswith("there is no channel 9")


def test_protected_profile_asks_for_its_password(ui):
    data = ui.api("POST", "/api/channels/0/document", {"profile": 1}, expect=401)
    assert data["password_required"] is True
    data = ui.api("POST", "/api/channels/0/document", {"profile": 1, "password": "wrong"}, expect=401)
    doc = ui.api("POST", "/api/channels/0/document", {"profile": 1, "password": "bench-admin"})
    assert 'passphrase="plant-net-passphrase"' in doc["xml"]


def test_check_names_the_field(ui):
    doc = ui.api("POST", "/api/channels/0/document", {})
    bad = doc["xml"].replace('channel="6"', 'channel="15"')
    result = ui.api("POST", "/api/check", {"channel": 0, "xml": bad})
    assert result["ok"] is False
    assert (result["problem"]["element"], result["problem"]["attribute"]) == ("NETWORK", "channel")
    assert "Illegal attribute value '15'" in result["problem"]["message"]
    assert ui.api("POST", "/api/check", {"channel": 0, "xml": doc["xml"]}) == {"ok": True}
    # A wirelink document for the stormwing behind channel 0.
    other = doc["xml"].replace("<PRODUCTFAMILY>stormwing", "<PRODUCTFAMILY>wirelink")
    assert ui.api("POST", "/api/check", {"channel": 0, "xml": other})["problem"]["element"] == "PRODUCTFAMILY"


def test_write_refuses_invalid_documents_and_changes_since_the_read(ui):
    doc = ui.api("POST", "/api/channels/0/document", {})
    before = ui.zmr("config", "get", "0").stdout
    bad = doc["xml"].replace('channel="6"', 'channel="15"')
    data = ui.api("POST", "/api/channels/0/write", {"xml": bad, "revision": doc["revision"]}, expect=422)
    assert data["problem"]["attribute"] == "channel"
    assert ui.zmr("config", "get", "0").stdout == before

    # Another program changes the profile after the page read it.
    other = before.replace(doc_name(before), "Changed elsewhere")
    open(f"{ui.home}/other.xml", "w", encoding="latin-1").write(other)
    assert ui.zmr("config", "set", "0", f"{ui.home}/other.xml").returncode == 0
    mine = doc["xml"].replace(doc_name(before), "Mine")
    data = ui.api("POST", "/api/channels/0/write", {"xml": mine, "revision": doc["revision"]}, expect=409)
    assert data["conflict"] is True
    assert "Changed elsewhere" in ui.zmr("config", "get", "0").stdout

    fresh = ui.api("POST", "/api/channels/0/document", {})
    mine = fresh["xml"].replace("Changed elsewhere", "Mine, Ü")
    written = ui.api("POST", "/api/channels/0/write", {"xml": mine, "revision": fresh["revision"]})
    assert written["written"] is True and written["revision"] != fresh["revision"]
    assert 'name="Mine, Ü"' in ui.zmr("config", "get", "0").stdout


def doc_name(xml):
    return re.search(r'<PROFILE_INFO\s+name="([^"]*)"', xml).group(1)


def test_active_profile_and_clear(ui):
    ui.api("POST", "/api/channels/2/active", {"profile": 1})
    assert ui.zmr("profile", "get", "2").stdout.strip() == "1"
    cleared = ui.api("POST", "/api/channels/2/clear", {"profile": 0})
    assert cleared["profiles"][0]["empty"] is True
    assert ui.api("POST", "/api/channels/2/clear", {}, expect=400)["error"] == "name the profile to clear"


def test_network_scan_and_keys_match_the_command(ui):
    net = ui.api("POST", "/api/channels/0/net", {})
    assert net == json.loads(ui.zmr("net", "0", "--json").stdout)
    scan = ui.api("POST", "/api/channels/0/scan", {})
    assert scan == json.loads(ui.zmr("wlan", "scan", "0", "--json").stdout)
    wep = ui.api("POST", "/api/keys/wep", {"passphrase": "bench"})
    assert wep == json.loads(ui.zmr("keys", "wep", "--json", stdin="bench\n").stdout)
    wpa = ui.api("POST", "/api/keys/wpa", {"passphrase": "password", "ssid": "IEEE"})
    assert wpa["psk"] == "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"
    assert "8 to 63" in ui.api("POST", "/api/keys/wpa", {"passphrase": "short", "ssid": "IEEE"}, expect=400)["error"]


@pytest.mark.parametrize("body", ["not json", "[1]", '{"passphrase": 5}', '{"passphrase": "' + "x" * 64 + '"}'])
def test_bad_bodies_are_refused(ui, body):
    status, _, data = ui.request("POST", "/api/keys/wep", body, {"Origin": ui.origin, "X-Zmr-Token": ui.token})
    assert status == 400, data
    assert json.loads(data)["error"]


def test_concurrent_page_writes_never_lose_one(ui):
    """Two pages (or tabs) that read the same profile and write at once: one
    write lands, the other is refused, in every round."""
    for round in range(6):
        doc = ui.api("POST", "/api/channels/0/document", {})
        name = doc_name(doc["xml"])
        results = {}

        def write(who):
            mine = doc["xml"].replace(name, f"{who} {round}")
            results[who] = ui.request("POST", "/api/channels/0/write", {"xml": mine, "revision": doc["revision"]},
                                      {"Origin": ui.origin, "X-Zmr-Token": ui.token})[0]

        writers = [threading.Thread(target=write, args=(who,)) for who in ("Tab A", "Tab B")]
        for w in writers:
            w.start()
        for w in writers:
            w.join()
        assert sorted(results.values()) == [200, 409]
        winner = next(who for who, status in results.items() if status == 200)
        assert doc_name(ui.zmr("config", "get", "0").stdout) == f"{winner} {round}"


PASSWORDS = {"2012345200012:1001": "bench-admin", "2012345200029:1002": "vehicle-admin",
             "2012345100015:2001": "rack-admin"}


def test_backup_diff_dry_run_and_restore_round_trip(ui, tmp_path):
    folder = tmp_path / "fleet"
    made = ui.api("POST", "/api/backup", {"folder": str(folder), "passwords": PASSWORDS})
    assert [(d["channel"], d["state"]) for d in made["devices"]] == [(0, "ok"), (1, "ok"), (2, "ok")]
    assert made["folder"] == str(folder)
    # The command's own files and checks: it reads this backup as its own.
    modes = {p.relative_to(folder).as_posix(): p.stat().st_mode & 0o777 for p in [folder, *folder.rglob("*")]}
    assert modes["."] == 0o700 and modes["manifest.json"] == 0o600
    assert all(m == (0o700 if (folder / p).is_dir() else 0o600) for p, m in modes.items())
    pw = tmp_path / "pw"
    pw.write_text("".join(f"{d} {p}\n" for d, p in PASSWORDS.items()))
    pw.chmod(0o600)
    assert ui.zmr("diff", str(folder), "--passwords", str(pw)).returncode == 0

    # Change a profile after the backup, secrets included.
    before = ui.zmr("config", "get", "0").stdout
    changed = before.replace(doc_name(before), "After the backup").replace('key2="1B3E', 'key2="9B3E')
    (tmp_path / "changed.xml").write_text(changed, encoding="latin-1")
    assert ui.zmr("config", "set", "0", str(tmp_path / "changed.xml")).returncode == 0
    passwords = PASSWORDS

    diff = ui.api("POST", "/api/diff", {"folder": str(folder), "passwords": passwords})
    # The command's own shape, member for member.
    command = json.loads(ui.zmr("diff", str(folder), "--json", "--passwords", str(pw)).stdout)
    assert [{k: v for k, v in d.items() if k != "password_required"} for d in diff["devices"]] == command["devices"]
    assert [d["state"] for d in diff["devices"]] == ["changed", "unchanged", "unchanged"]
    assert diff["problems"] == []
    changes = diff["devices"][0]["profiles"][0]["changes"]
    assert {"element": "PROFILE_INFO", "attribute": "name", "change": "changed", "secret": False,
            "old": doc_name(before), "new": "After the backup"} in changes
    # Secrets only as changed, never with their values.
    secret = [c for c in changes if c["secret"]]
    assert secret and all(c["old"] is None and c["new"] is None for c in secret)
    assert "9B3E" not in json.dumps(diff) and "bench-admin" not in json.dumps(diff)

    dry = ui.api("POST", "/api/restore", {"folder": str(folder), "passwords": passwords, "dry_run": True})
    assert {"element": "PROFILE_INFO", "attribute": "name", "change": "changed", "secret": False,
            "old": "After the backup", "new": doc_name(before)} in dry["devices"][0]["profiles"][0]["changes"]
    assert ui.zmr("config", "get", "0").stdout == changed  # a dry run writes nothing

    done = ui.api("POST", "/api/restore", {"folder": str(folder), "passwords": passwords})
    first = done["devices"][0]
    assert (first["written"], first["not_written"], first["error"]) == ([0], [], None)
    assert all(d["written"] == [] and d["error"] is None for d in done["devices"][1:])
    assert ui.zmr("config", "get", "0").stdout == before
    again = ui.api("POST", "/api/diff", {"folder": str(folder), "passwords": PASSWORDS})
    assert [d["state"] for d in again["devices"]] == ["unchanged"] * 3


def test_backup_refuses_a_folder_in_use_and_bad_requests(ui, tmp_path):
    used = tmp_path / "used"
    used.mkdir()
    (used / "notes.txt").write_text("mine")
    data = ui.api("POST", "/api/backup", {"folder": str(used), "passwords": PASSWORDS}, expect=409)
    assert "is not empty; back up into a new or empty folder" in data["error"]
    assert sorted(p.name for p in used.iterdir()) == ["notes.txt"]
    for body, message in [({"folder": "relative/path"}, "full path"), ({}, "name the backup folder"),
                          ({"folder": str(tmp_path / "x"), "channels": [64]}, "from 0 to 63"),
                          ({"folder": str(tmp_path / "x"), "passwords": {"2012345200013:1": "p"}}, "check digit"),
                          ({"folder": str(tmp_path / "x"), "passwords": {"2012345200012:1001": "p" * 32}}, "longer than 31")]:
        assert message in ui.api("POST", "/api/backup", body, expect=400)["error"]
    assert not (tmp_path / "x").exists()
    # A backup that is not one is refused whole, before anything is written.
    data = ui.api("POST", "/api/restore", {"folder": str(used)}, expect=422)
    assert data["error"].endswith("nothing was written")


def test_wrong_or_missing_password_is_reported_per_device(ui, tmp_path):
    folder = tmp_path / "some"
    wrong = {**PASSWORDS, "2012345200029:1002": "not-it"}
    del wrong["2012345100015:2001"]
    made = ui.api("POST", "/api/backup", {"folder": str(folder), "passwords": wrong})
    by_channel = {d["channel"]: d for d in made["devices"]}
    assert by_channel[0]["state"] == "ok" and by_channel[0]["password_required"] is False
    assert by_channel[1]["state"] == "failed" and by_channel[1]["password_required"] is True
    assert "wrong configuration password" in by_channel[1]["error"]
    assert by_channel[2]["password_required"] is True and "none was given" in by_channel[2]["error"]
    assert "not-it" not in json.dumps(made)
    # What was saved restores; the others are not in the backup.
    done = ui.api("POST", "/api/restore", {"folder": str(folder), "passwords": wrong})
    assert [d["serial"] for d in done["devices"]] == [1001]
    restore = ui.api("POST", "/api/restore", {"folder": str(folder), "passwords": {}})
    assert restore["devices"][0]["password_required"] is True and restore["devices"][0]["written"] == []
    rc, out, err = stop_ui(ui)
    assert rc == 0 and not any(p in out + err for p in ["bench-admin", "vehicle-admin", "not-it"])
