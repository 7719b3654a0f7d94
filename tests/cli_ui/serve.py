"""Starts `zmr ui --no-browser` (the command as cli_case.sh names it, also a
cross-built one under its emulator), fetches the page and some of the API over
loopback as a browser would, prints what it got, and stops the server."""
import json
import re
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

words = sys.argv[1].split()
if words[0].endswith("run_emulated.sh"):
    words = words[1:]  # the emulator and the program, without a line-end filter that would hold the URL back
# Its standard error goes aside: an emulator's own server, started with it,
# would keep writing there after the program ends.
errors = tempfile.TemporaryFile(mode="w+")
proc = subprocess.Popen(words + ["ui", "--no-browser"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                        stderr=errors, text=True)
url = None
for _ in range(4):
    m = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})", proc.stdout.readline())
    if m:
        port, token = m.groups()
        break
else:
    proc.kill()
    proc.wait()
    errors.seek(0)
    sys.exit("no URL printed: " + errors.read())
base = f"http://127.0.0.1:{port}"
print("URL printed with a 32-digit token")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


opener = urllib.request.build_opener(NoRedirect)


def fetch(path, headers=None, data=None):
    req = urllib.request.Request(base + path, headers=headers or {}, data=data)
    try:
        with opener.open(req, timeout=30) as res:
            return res.status, dict(res.headers), res.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


try:
    status, headers, _ = fetch(f"/?token={token}")
    cookie = headers.get("Set-Cookie", "").split(";")[0]
    print("first visit:", status, headers.get("Location"), cookie == f"zmr_token={token}")
    status, headers, body = fetch("/", {"Cookie": cookie})
    print("page:", status, b"<title>zmr" in body, headers["Content-Security-Policy"].split(";")[0])
    print("without token:", fetch("/api/channels")[0])
    status, _, body = fetch("/api/channels", {"Cookie": cookie})
    print("channels:", status, [(c["channel"], c["family"]) for c in json.loads(body)])
    post = {"Cookie": cookie, "Origin": base, "X-Zmr-Token": token, "Content-Type": "application/json"}
    status, _, body = fetch("/api/keys/wpa", post, json.dumps({"ssid": "IEEE", "passphrase": "password"}).encode())
    print("wpa:", status, json.loads(body)["psk"])
    post["Origin"] = "http://evil.example"
    print("cross-site:", fetch("/api/keys/wpa", post, b"{}")[0])
finally:
    proc.terminate()
    proc.wait(timeout=30)
