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
