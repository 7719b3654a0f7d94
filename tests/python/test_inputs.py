"""The table of typed input (tests/inputs/cases.json) through both faces: the
Python package and the zmr command must accept the same texts with the same
value and refuse the others with the same reason."""
import json

import pytest

import zmrlib
from conftest import SOURCE_DIR, ZMR, run_zmr

TABLE = json.loads((SOURCE_DIR / "tests" / "inputs" / "cases.json").read_text(encoding="utf-8"))


def case_id(case):
    return f"{case['kind']}:{case.get('text', case.get('ssid', case.get('ssid_hex', case.get('passphrase'))))!r}"


def shown(kind, value):
    """A value as the table writes it."""
    if kind == "device":
        return f"{value[0]}:{value[1]}"
    if kind == "ipv4-port":
        return f"{value[0]}:{value[1]}"
    if kind in ("ssid", "ssid-hex"):
        return value.hex()
    return str(value)


@pytest.mark.parametrize("case", TABLE["cases"], ids=case_id)
def test_package(case):
    if "error" in case:
        with pytest.raises(ValueError) as e:
            zmrlib.parse_input(case["kind"], case["text"])
        assert str(e.value) == case["error"]
    else:
        assert shown(case["kind"], zmrlib.parse_input(case["kind"], case["text"])) == case["value"]


# ---- The command ---------------------------------------------------------------------

def zmr(*args, stdin=""):
    return run_zmr(*args, input=stdin.encode("utf-8"), capture_output=True)


def secret_lines(text):
    return text + "\n"


# How the command takes each kind: (argv, standard input, how the value shows).
def command_for(kind, text):
    if kind == "ean":
        return ["hostname", "--json", "--", text, "1001"], "", lambda j: j["ean"]
    if kind == "serial":
        return ["hostname", "--json", "--", "2012345200012", text], "", lambda j: str(j["serial"])
    if kind == "device":
        return ["hostname", "--json", "--", text], "", lambda j: f"{j['ean']}:{j['serial']}"
    if kind == "channel":
        return ["profile", "count", "--json", "--", text], "", lambda j: str(j["channel"])
    if kind == "profile":
        return ["config", "info", "0", f"--profile={text}", "--json"], "", lambda j: str(j[0]["profile"])
    if kind in ("ipv4", "ipv4-port", "mac"):
        return ["address", "--json", "--", kind, text], "", lambda j: j["address"]
    if kind == "wep-passphrase":
        return ["keys", "wep", "--json"], secret_lines(text), None
    if kind == "wpa-passphrase":
        return ["keys", "wpa", "--ssid", "IEEE", "--json"], secret_lines(text), None
    if kind == "ssid":
        return ["keys", "wpa", "--json", "--ssid", text], secret_lines("password"), lambda j: j["ssid_hex"]
    if kind == "ssid-hex":
        return ["keys", "wpa", "--json", "--ssid-hex", text], secret_lines("password"), lambda j: j["ssid_hex"]
    raise AssertionError(kind)


@pytest.mark.skipif(not ZMR, reason="ZMR_TOOL names no zmr command")
@pytest.mark.parametrize("case", TABLE["cases"], ids=case_id)
def test_command(case):
    argv, stdin, value_of = command_for(case["kind"], case["text"])
    r = zmr(*argv, stdin=stdin)
    err = r.stderr.decode("utf-8", "backslashreplace")
    if "error" in case:
        assert r.returncode == (1 if "passphrase" in case["kind"] else 2), err
        lines = err.splitlines()
        assert len(lines) == 1 and lines[0].startswith("zmr: ") and case["error"] in lines[0], err
        assert r.stdout == b""
    else:
        # A channel or profile that the simulated devices lack fails later, in the library.
        assert r.returncode in ((0, 1) if case["kind"] in ("channel", "profile") else (0,)), err
        if r.returncode == 0 and value_of:
            assert value_of(json.loads(r.stdout)) == case["value"]


@pytest.mark.parametrize("case", TABLE["keys"], ids=case_id)
def test_keys(case):
    if case["kind"] == "wpa":
        given = {"ssid_hex": case["ssid_hex"]} if "ssid_hex" in case else {"ssid": case["ssid"]}
        assert zmrlib.wpa_key(case["passphrase"], **given) == case["key"]
        if ZMR:
            option = f"--ssid-hex={case['ssid_hex']}" if "ssid_hex" in case else f"--ssid={case['ssid']}"
            r = zmr("keys", "wpa", option, "--json", stdin=secret_lines(case["passphrase"]))
            assert r.returncode == 0, r.stderr
            assert json.loads(r.stdout)["psk"] == case["key"]
    else:
        keys = zmrlib.wep_keys(case["passphrase"])
        assert list(keys[:4]) == case["keys"] and keys.key104 == case["key104"]
        if ZMR:
            r = zmr("keys", "wep", "--json", stdin=secret_lines(case["passphrase"]))
            assert r.returncode == 0, r.stderr
            assert json.loads(r.stdout) == dict(keys._asdict())


def test_raw_ssid_bytes_give_the_key_of_their_hex_form():
    assert zmrlib.wpa_key("password", b"\0\xffab") == zmrlib.wpa_key("password", ssid_hex="00ff6162")


def test_wpa_key_wants_one_ssid():
    with pytest.raises(TypeError):
        zmrlib.wpa_key("password")
    with pytest.raises(TypeError):
        zmrlib.wpa_key("password", "IEEE", ssid_hex="49454545")
