"""A running `zmr ui` for the page's tests: its own simulated devices, the
URL and token it printed, and a check that Ctrl-C stops it cleanly."""
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import urllib.parse

import pytest

ZMR = os.environ["ZMR"]


class Ui:
    def __init__(self, proc, url, home):
        self.proc = proc
        self.url = url
        self.home = home
        parts = urllib.parse.urlsplit(url)
        self.port = parts.port
        self.origin = f"http://127.0.0.1:{self.port}"
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    def request(self, method, path, body=None, headers=None, host=None, cookie=True):
        """One request with the page's cookie unless told otherwise; (status, headers, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        h = {"Host": host or f"127.0.0.1:{self.port}"}
        if cookie:
            h["Cookie"] = f"zmr_token={self.token}"
        if body is not None:
            body = body if isinstance(body, str) else json.dumps(body)
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        conn.request(method, path, body=body, headers=h)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res.status, res, data

    def api(self, method, path, body=None, expect=200):
        """A call as the page makes it: cookie, same origin, token header."""
        headers = {"Origin": self.origin, "X-Zmr-Token": self.token} if method != "GET" else {}
        status, _, data = self.request(method, path, body, headers)
        assert status == expect, (status, data)
        return json.loads(data)

    def zmr(self, *args, stdin=""):
        # Documents are ISO-8859-1, as the device keeps them.
        return subprocess.run([ZMR, *args], input=stdin, capture_output=True, encoding="latin-1",
                              env={**os.environ, "ZMR_SIM_HOME": self.home}, timeout=60)


def start_ui(home):
    env = {**os.environ, "ZMR_SIM_HOME": str(home)}
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen([ZMR, "ui", "--no-browser"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)
    url = None
    for _ in range(5):
        line = proc.stdout.readline()
        m = re.search(r"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32})", line)
        if m:
            url = m.group(1)
            break
    assert url, "zmr ui printed no URL"
    return Ui(proc, url, str(home))


def stop_ui(ui):
    ui.proc.send_signal(signal.SIGINT)
    out, err = ui.proc.communicate(timeout=30)
    return ui.proc.returncode, out, err


@pytest.fixture
def ui(tmp_path):
    home = tmp_path / "sim"
    home.mkdir()
    server = start_ui(home)
    yield server
    if server.proc.poll() is None:
        rc, out, err = stop_ui(server)
        assert rc == 0, err
        assert "stopped" in out
