"""Fleet backups: every profile of the devices behind the CAN channels into files,
compared with the devices later and put back, each device found by its identity
behind whatever channel it sits now.

The files are those of ``zmr backup`` (docs/backup.md): a backup made by either
restores through the other. ``diff`` and ``restore(dry_run=True)`` return what
``zmr diff --json`` and ``zmr restore --dry-run --json`` print under "devices";
``restore`` returns what ``zmr restore --json`` prints there.
"""
from __future__ import annotations

import ctypes
import datetime
import hashlib
import json
import os
import stat
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from . import lowlevel as ll
from ._core import call, ensure_started, lib, to_int
from ._errors import NoResultsError, PasswordError, ProfileChangedError, ZmrError, error_for
from .config import CHANNELS, ConfigSession, Mode
from .discovery import Family, family_of, format_ean, host_name

__all__ = ["BackupError", "ChannelDevice", "FORMAT_VERSION", "backup", "channel_devices", "diff", "diff_documents",
           "read_passwords_file", "restore"]

FORMAT_NAME = "zmr-backup"
#: The version of the files written; every version up to it is read.
FORMAT_VERSION = 1
MANIFEST = "manifest.json"
MAX_MANIFEST = 1 << 20
MAX_DOCUMENT = 64 * 1024
MAX_PROFILES = 256
MAX_DEVICES = 4096
_MAX_PASSWORD = 31
_DOC_CAPACITY = 64 * 1024

Passwords = Union[None, str, "os.PathLike[str]", Mapping[str, Union[str, Sequence[str]]]]
Ask = Optional[Callable[[str], Optional[str]]]


class BackupError(Exception):
    """A backup that cannot be used (damaged, changed, or unreadable), or a folder that cannot take one."""


@dataclass(frozen=True)
class ChannelDevice:
    """The device behind a CAN channel."""

    channel: int
    ean: str
    serial: int

    @property
    def name(self) -> str:
        return f"{self.ean}:{self.serial}"

    @property
    def where(self) -> str:
        return f"{self.name} (channel {self.channel})"


def _device_at(channel: int) -> Optional[ChannelDevice]:
    hi, lo, serial = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
    if lib.zmrConfigChannelDevice(channel, ctypes.byref(hi), ctypes.byref(lo), ctypes.byref(serial)) != ll.zmrOK:
        return None
    return ChannelDevice(channel, format_ean(hi.value, lo.value), serial.value)


def channel_devices() -> List[ChannelDevice]:
    """The devices behind the CAN channels, in channel order."""
    ensure_started()
    count = ctypes.c_int32(0)
    call("list the CAN channels", lib.zmrConfigChannelCount, ctypes.byref(count))
    return [d for d in (_device_at(ch) for ch in range(count.value)) if d is not None]


# ---- The shared rules: names, hashes, manifest -------------------------------------------------


def _ean_words(ean: str) -> Tuple[int, int]:
    return int(ean[:5], 16), int(ean[5:], 16)


def _valid_ean(text: Any) -> bool:
    if not isinstance(text, str) or len(text) != 13 or not text.isascii() or not text.isdigit():
        return False
    total = sum(int(d) * (1 if i % 2 == 0 else 3) for i, d in enumerate(text[:12]))
    return (10 - total % 10) % 10 == int(text[12])


def device_folder(ean: str, serial: int) -> str:
    return f"{ean}-{serial}"


def profile_file(profile: int) -> str:
    return f"profile-{profile}.xml"


def _sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def _is_int(value: Any, low: int, high: int) -> bool:
    return isinstance(value, int) and not isinstance(value, bool) and low <= value <= high


def _is_hex64(value: Any) -> bool:
    return isinstance(value, str) and len(value) == 64 and all(c in "0123456789abcdef" for c in value)


def _parse_device(d: Any) -> Tuple[Optional[Dict[str, Any]], str]:
    if not isinstance(d, dict):
        return None, "is not an object"
    if not _valid_ean(d.get("ean")):
        return None, 'has no valid "ean"'
    if not _is_int(d.get("serial"), 0, 0xFFFFFFFF):
        return None, 'has no valid "serial"'
    if d.get("folder") != device_folder(d["ean"], d["serial"]):
        return None, 'has no valid "folder"'
    profiles = d.get("profiles")
    if not isinstance(profiles, list) or not profiles or len(profiles) > MAX_PROFILES:
        return None, 'has no valid "profiles"'
    entries = []
    for number, p in enumerate(profiles):
        which = f"profile {number}"
        if not isinstance(p, dict) or not _is_int(p.get("profile"), 0, MAX_PROFILES) or p["profile"] != number:
            return None, "lists its profiles out of order"
        if not isinstance(p.get("empty"), bool):
            return None, f'{which} has no valid "empty"'
        entry = {"profile": number, "empty": p["empty"], "sha256": ""}
        if not p["empty"]:
            if p.get("file") != profile_file(number):
                return None, f'{which} has no valid "file"'
            if not _is_hex64(p.get("sha256")):
                return None, f'{which} has no valid "sha256"'
            entry["sha256"] = p["sha256"]
        entries.append(entry)
    if not _is_int(d.get("active_profile"), 0, len(entries) - 1):
        return None, 'has no valid "active_profile"'
    channel = d.get("channel")
    return {
        "ean": d["ean"], "serial": d["serial"], "family": d.get("family", ""), "host_name": d.get("host_name", ""),
        "channel": channel if _is_int(channel, 0, CHANNELS - 1) else 0, "active_profile": d["active_profile"],
        "profiles": entries,
    }, ""


def parse_manifest(text: Union[str, bytes]) -> Dict[str, Any]:
    """The manifest's devices, checked; BackupError names what is wrong."""
    try:
        m = json.loads(text)
    except (ValueError, UnicodeDecodeError):
        m = None
    if not isinstance(m, dict):
        raise BackupError("manifest.json is not valid JSON")
    if m.get("format") != FORMAT_NAME:
        raise BackupError("manifest.json is not the manifest of a zmr backup")
    version = m.get("format_version")
    if not _is_int(version, 1, 2**31 - 1):
        raise BackupError('manifest.json has no valid "format_version"')
    if version > FORMAT_VERSION:
        raise BackupError(f"the backup has format version {version}, newer than this zmr reads ({FORMAT_VERSION})")
    devices = m.get("devices")
    if not isinstance(devices, list) or len(devices) > MAX_DEVICES:
        raise BackupError('manifest.json has no valid "devices"')
    parsed, seen = [], set()
    for i, d in enumerate(devices, 1):
        entry, why = _parse_device(d)
        if entry is None:
            raise BackupError(f"manifest.json: device {i} {why}")
        name = f"{entry['ean']}:{entry['serial']}"
        if name in seen:
            raise BackupError(f"manifest.json lists device {name} twice")
        seen.add(name)
        parsed.append(entry)
    return {"format_version": version, "tool": m.get("tool", ""), "created": m.get("created", ""), "devices": parsed}


def _manifest_text(devices: List[Dict[str, Any]], failed: List[Dict[str, Any]]) -> str:
    from . import __version__

    m = {
        "format": FORMAT_NAME,
        "format_version": FORMAT_VERSION,
        "tool": f"zmrlib for Python, zmrlib {__version__}",
        "created": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "devices": [],
        "failed": failed,
    }
    for d in devices:
        profiles = []
        for p in d["profiles"]:
            entry: Dict[str, Any] = {"profile": p["profile"], "empty": p["empty"]}
            if not p["empty"]:
                entry["file"] = profile_file(p["profile"])
                entry["sha256"] = p["sha256"]
            profiles.append(entry)
        m["devices"].append({
            "ean": d["ean"], "serial": d["serial"], "family": d["family"], "host_name": d["host_name"],
            "channel": d["channel"], "folder": device_folder(d["ean"], d["serial"]),
            "active_profile": d["active_profile"], "profiles": profiles,
        })
    return json.dumps(m, indent=2, ensure_ascii=False) + "\n"


def _parse_device_id(text: str) -> Optional[str]:
    ean, sep, serial = text.partition(":")
    if not sep or not _valid_ean(ean) or not serial.isascii() or not serial.isdigit() or len(serial) > 10:
        return None
    if int(serial) > 0xFFFFFFFF:
        return None
    return f"{ean}:{int(serial)}"


def parse_passwords(text: str) -> Dict[str, List[str]]:
    """The passwords of a passwords file's text: "EAN:SERIAL PASSWORD" per line."""
    book: Dict[str, List[str]] = {}
    for number, line in enumerate(text.split("\n"), 1):
        if line.endswith("\r"):
            line = line[:-1]
        if not line or line.startswith("#"):
            continue
        ident, sep, password = line.partition(" ")
        device = _parse_device_id(ident)
        if not sep or device is None:
            raise BackupError(f'line {number} is not "EAN:SERIAL PASSWORD"')
        book.setdefault(device, []).append(password)
    return book


def read_passwords_file(path: Union[str, "os.PathLike[str]"]) -> Dict[str, List[str]]:
    """Reads a passwords file, refused unless it is the user's own and nobody else may read it."""
    path = os.fspath(path)
    try:
        st = os.stat(path)
        if sys.platform != "win32":
            if st.st_uid != os.geteuid():
                raise BackupError(f"the passwords file '{path}' belongs to another user; it must be readable by "
                                  "its owner only")
            if st.st_mode & 0o077:
                raise BackupError(f"the passwords file '{path}' may be read by others (mode "
                                  f"{stat.S_IMODE(st.st_mode):04o}; run chmod 600 on it); it must be readable by its "
                                  "owner only")
        with open(path, "rb") as f:
            data = f.read(MAX_MANIFEST + 1)
    except OSError as e:
        raise BackupError(f"cannot read the passwords file '{path}': {e.strerror}") from None
    if len(data) > MAX_MANIFEST:
        raise BackupError(f"cannot read the passwords file '{path}': is larger than {MAX_MANIFEST} bytes")
    try:
        return parse_passwords(data.decode("utf-8"))
    except BackupError as e:
        raise BackupError(f"the passwords file '{path}': {e}") from None


# ---- Sessions with passwords -------------------------------------------------------------------


class _Passwords:
    """No password first, then the device's known ones, then ``ask`` once per device."""

    def __init__(self, passwords: Passwords, ask: Ask) -> None:
        if passwords is None:
            self._book: Dict[str, List[str]] = {}
        elif isinstance(passwords, Mapping):
            self._book = {k: [v] if isinstance(v, str) else list(v) for k, v in passwords.items()}
        else:
            self._book = read_passwords_file(passwords)
        self._ask = ask
        self._asked: Dict[str, Optional[str]] = {}

    def open(self, device: ChannelDevice, mode: Mode, profile: int) -> ConfigSession:
        tried: List[str] = [""] + ([self._asked[device.name]] if self._asked.get(device.name) else [])
        tried += self._book.get(device.name, [])
        for password in tried:
            try:
                return ConfigSession(device.channel, mode, password, profile)
            except PasswordError:
                continue
        if self._ask is not None and device.name not in self._asked:
            password = self._ask(device.name)
            self._asked[device.name] = password
            if password:
                return ConfigSession(device.channel, mode, password, profile)
        raise PasswordError(f"open profile {profile} of {device.where}")


def _is_empty(device: ChannelDevice, profile: int) -> bool:
    buffer = ctypes.create_string_buffer(_DOC_CAPACITY)
    status = lib.zmrConfigInfoGet(device.channel, profile, buffer, len(buffer))
    if status == ll.zmrERR_NO_RESULTS:
        return True
    if status != ll.zmrOK:
        raise error_for(f"read profile {profile} of {device.where}", status)
    return False


def _session_document(session: ConfigSession) -> Optional[str]:
    try:
        return session.get_xml()
    except NoResultsError:
        return None


def _read_profile(device: ChannelDevice, profile: int, passwords: _Passwords) -> Optional[str]:
    if _is_empty(device, profile):
        return None
    with passwords.open(device, Mode.READ_ONLY, profile) as s:
        return _session_document(s)


def _profile_counts(device: ChannelDevice) -> Tuple[int, int]:
    active, count = ctypes.c_int32(0), ctypes.c_int32(0)
    call(f"read the active profile of {device.where}", lib.zmrConfigActiveProfileGet, device.channel,
         ctypes.byref(active))
    call(f"read the number of profiles of {device.where}", lib.zmrConfigNoProfilesGet, device.channel,
         ctypes.byref(count))
    if not 1 <= count.value <= MAX_PROFILES:
        raise BackupError(f"the device reports {count.value} profiles")
    return active.value, count.value


def _read_device(device: ChannelDevice, passwords: _Passwords) -> Tuple[int, List[Optional[str]]]:
    active, count = _profile_counts(device)
    return active, [_read_profile(device, p, passwords) for p in range(count)]


def _reason(e: Exception) -> str:
    if isinstance(e, PasswordError):
        return "wrong configuration password"
    return str(e)


# ---- backup ------------------------------------------------------------------------------------


@dataclass
class BackupResult:
    """What ``backup`` saved: the devices (EAN:SERIAL) and those that failed, with the reason."""

    devices: List[str] = field(default_factory=list)
    failed: List[Dict[str, Any]] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.failed


def _private_folder(path: Path) -> None:
    path.mkdir(mode=0o700, exist_ok=True)
    if sys.platform != "win32":
        os.chmod(path, 0o700)


def _write_private(path: Path, data: bytes) -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | getattr(os, "O_BINARY", 0), 0o600)
    with os.fdopen(fd, "wb") as f:
        if sys.platform != "win32":
            os.fchmod(f.fileno(), 0o600)
        f.write(data)


def backup(directory: Union[str, "os.PathLike[str]"], channels: Optional[Iterable[int]] = None, *,
           passwords: Passwords = None, ask: Ask = None) -> BackupResult:
    """Saves every profile of the devices behind ``channels`` (default: all) into a new or empty folder.

    Protected profiles are opened with the device's passwords from ``passwords``
    (a mapping "EAN:SERIAL" -> password(s), or a passwords file), else with what
    ``ask("EAN:SERIAL")`` returns, asked once per device. A device that fails is
    listed in the result's ``failed``; the others are still saved.
    """
    ensure_started()
    book = _Passwords(passwords, ask)
    folder = Path(directory)
    if folder.is_dir() and any(folder.iterdir()):
        raise BackupError(f"'{folder}' is not empty; back up into a new or empty folder")
    folder.parent.mkdir(parents=True, exist_ok=True)
    _private_folder(folder)
    wanted = None if channels is None else [to_int(c, "channel", 0, CHANNELS - 1) for c in channels]
    now = {d.channel: d for d in channel_devices()}
    result, devices, failed, done = BackupResult(), [], [], set()
    for ch in wanted if wanted is not None else sorted(now):
        device = now.get(ch)
        if device is None:
            reason = f"the CAN driver does not name the device behind channel {ch}"
            failed.append({"channel": ch, "device": None, "reason": reason})
            continue
        if device.name in done:
            continue
        done.add(device.name)
        try:
            active, docs = _read_device(device, book)
            sub = folder / device_folder(device.ean, device.serial)
            _private_folder(sub)
            profiles = []
            for p, doc in enumerate(docs):
                entry = {"profile": p, "empty": doc is None, "sha256": ""}
                if doc is not None:
                    data = doc.encode("latin-1")
                    _write_private(sub / profile_file(p), data)
                    entry["sha256"] = _sha256(data)
                profiles.append(entry)
        except (ZmrError, BackupError, OSError) as e:
            failed.append({"channel": ch, "device": device.name, "reason": _reason(e)})
            continue
        hi, lo = _ean_words(device.ean)
        devices.append({"ean": device.ean, "serial": device.serial, "family": str(family_of(hi, lo)),
                        "host_name": host_name(device.name), "channel": ch, "active_profile": active,
                        "profiles": profiles})
        result.devices.append(device.name)
    part = folder / (MANIFEST + ".part")
    _write_private(part, _manifest_text(devices, failed).encode("utf-8"))
    os.replace(part, folder / MANIFEST)
    result.failed = failed
    return result


# ---- reading a backup --------------------------------------------------------------------------


def _document_family(ean: str) -> str:
    hi, lo = _ean_words(ean)
    return "wirelink" if family_of(hi, lo) == Family.WIRELINK else "stormwing"


def _load(directory: Union[str, "os.PathLike[str]"]) -> Tuple[List[Dict[str, Any]], List[List[Optional[str]]]]:
    from .converter import verify_xml, xml_product_family
    from ._errors import ConverterError

    folder = Path(directory)
    try:
        with open(folder / MANIFEST, "rb") as f:
            text = f.read(MAX_MANIFEST + 1)
    except OSError as e:
        raise BackupError(f"cannot read '{folder / MANIFEST}': {e.strerror}") from None
    if len(text) > MAX_MANIFEST:
        raise BackupError(f"cannot read '{folder / MANIFEST}': is larger than {MAX_MANIFEST} bytes")
    devices = parse_manifest(text)["devices"]
    all_docs = []
    for d in devices:
        sub = device_folder(d["ean"], d["serial"])
        docs: List[Optional[str]] = []
        for p in d["profiles"]:
            if p["empty"]:
                docs.append(None)
                continue
            name = f"{sub}/{profile_file(p['profile'])}"
            try:
                with open(folder / sub / profile_file(p["profile"]), "rb") as f:
                    data = f.read(MAX_DOCUMENT + 1)
            except OSError as e:
                raise BackupError(f"cannot read {name}: {e.strerror}") from None
            if len(data) > MAX_DOCUMENT:
                raise BackupError(f"cannot read {name}: is larger than {MAX_DOCUMENT} bytes")
            if _sha256(data) != p["sha256"]:
                raise BackupError(f"{name} does not match its SHA-256 in manifest.json: the backup was changed or "
                                  "damaged")
            detail = "" if b"\0" not in data else "the document contains a NUL byte"
            if not detail:
                try:
                    verify_xml(data)
                except ConverterError as e:
                    detail = e.message.rstrip("\n")
            if detail:
                raise BackupError(f"{name} is not a valid configuration document:\n{detail}")
            family = _document_family(d["ean"])
            if xml_product_family(data) != family:
                raise BackupError(f"{name} is not a {family} document, as device {d['ean']}:{d['serial']} needs")
            docs.append(data.decode("latin-1"))
        all_docs.append(docs)
    return devices, all_docs


def _match(devices: List[Dict[str, Any]],
           only: Optional[Iterable[int]]) -> Tuple[List[Tuple[int, ChannelDevice]], List[str]]:
    """Where each device of the backup sits now, and what cannot be restored."""
    now = channel_devices()
    by_name: Dict[str, ChannelDevice] = {}
    for d in now:
        by_name.setdefault(d.name, d)
    by_channel = {d.channel: d for d in now}
    wanted = None if only is None else {to_int(c, "channel", 0, CHANNELS - 1) for c in only}
    matches, problems, found = [], [], set()
    for i, e in enumerate(devices):
        name = f"{e['ean']}:{e['serial']}"
        device = by_name.get(name)
        if device is None:
            if wanted:
                continue
            line = f"{name} is behind no channel now"
            there = by_channel.get(e["channel"])
            if there is not None:
                line += f" (channel {e['channel']}, where it was, now holds {there.name})"
            problems.append(line + "; nothing was written to it")
            continue
        if wanted and device.channel not in wanted:
            continue
        found.add(device.channel)
        matches.append((i, device))
    for ch in sorted(wanted or ()):
        if ch in found:
            continue
        there = by_channel.get(ch)
        problems.append(f"channel {ch} names no device; nothing was written to it" if there is None else
                        f"channel {ch} holds {there.name}, which the backup does not hold; nothing was written to it")
    return matches, problems


# ---- differences -------------------------------------------------------------------------------


def _diff_call(old: str, new: str, form: int) -> str:
    old_b, new_b = old.encode("latin-1"), new.encode("latin-1")
    needed = ctypes.c_uint32(0)
    size = 4096
    while True:
        out = ctypes.create_string_buffer(size)
        status = lib.zmrConfigDiffXml(old_b, new_b, form, out, size, ctypes.byref(needed))
        if status == ll.zmrERR_BUFFER_TOO_SMALL and needed.value > size:
            size = needed.value
            continue
        if status != ll.zmrOK:
            raise error_for("compare the documents", status)
        return out.value.decode("utf-8")


def diff_documents(old: str, new: str) -> List[Dict[str, Any]]:
    """The library's semantic difference of two documents (see zmrConfigDiffXml); secrets never in clear."""
    ensure_started()
    return json.loads(_diff_call(old, new, 0))


def _profile_diff(number: int, old: Optional[str], new: Optional[str]) -> Dict[str, Any]:
    if old is None or new is None:
        state = "unchanged" if (old is None) == (new is None) else ("configured" if old is None else "cleared")
        return {"profile": number, "state": state, "changes": []}
    if old == new:
        return {"profile": number, "state": "unchanged", "changes": []}
    changes = diff_documents(old, new)
    return {"profile": number, "state": "changed" if changes else "unchanged", "changes": changes}


def _compare(e: Dict[str, Any], docs: List[Optional[str]], device: ChannelDevice, passwords: _Passwords,
             backup_first: bool) -> Dict[str, Any]:
    out: Dict[str, Any] = {"ean": e["ean"], "serial": e["serial"], "channel": device.channel, "state": "failed",
                           "error": None, "active_profile": None, "profiles": []}
    try:
        active, now = _read_device(device, passwords)
        old_active, new_active = (e["active_profile"], active) if backup_first else (active, e["active_profile"])
        profiles, changed = [], old_active != new_active
        for p in range(max(len(docs), len(now))):
            if p >= len(docs) and not backup_first:
                continue
            saved = docs[p] if p < len(docs) else None
            current = now[p] if p < len(now) else None
            pd = _profile_diff(p, saved, current) if backup_first else _profile_diff(p, current, saved)
            changed |= pd["state"] != "unchanged"
            profiles.append(pd)
        if len(docs) > len(now):
            raise BackupError(f"the device has {len(now)} profiles, the backup {len(docs)}")
    except (ZmrError, BackupError) as err:
        out.update(state="failed", error=_reason(err))
        return out
    out.update(state="changed" if changed else "unchanged", active_profile={"old": old_active, "new": new_active},
               profiles=profiles)
    return out


def _diffs(devices: List[Dict[str, Any]], docs: List[List[Optional[str]]], matches: List[Tuple[int, ChannelDevice]],
           passwords: _Passwords, backup_first: bool, all_devices: bool = True) -> List[Dict[str, Any]]:
    out = [_compare(devices[i], docs[i], device, passwords, backup_first) for i, device in matches]
    if not all_devices:
        return out
    matched = {i for i, _ in matches}
    out += [{"ean": e["ean"], "serial": e["serial"], "channel": None, "state": "missing", "error": None,
             "active_profile": None, "profiles": []} for i, e in enumerate(devices) if i not in matched]
    return out


def diff(directory: Union[str, "os.PathLike[str]"], *, passwords: Passwords = None,
         ask: Ask = None) -> List[Dict[str, Any]]:
    """The backup against the devices now (backup -> now), one entry per device of the backup."""
    ensure_started()
    book = _Passwords(passwords, ask)
    devices, docs = _load(directory)
    matches, _ = _match(devices, None)
    return _diffs(devices, docs, matches, book, True)


# ---- restore -----------------------------------------------------------------------------------


def _restore_profile(device: ChannelDevice, p: int, doc: Optional[str], passwords: _Passwords) -> bool:
    """Puts one profile back when it differs; True when it wrote."""
    if doc is None:
        if _is_empty(device, p):
            return False
        with passwords.open(device, Mode.ERASE, p) as s:
            s.clear()
        if not _is_empty(device, p):
            raise BackupError("the profile is not empty after clearing it")
        return True
    with passwords.open(device, Mode.READ_WRITE, p) as s:
        current = _session_document(s)
        if current == doc:
            return False
        try:
            # Another writer's change since the read is never overwritten.
            s.set_xml(doc.encode("latin-1"), if_unchanged=None if current is None else current.encode("latin-1"))
        except ProfileChangedError:
            raise BackupError("another writer changed the profile while it was restored; nothing was written to it"
                              ) from None
        if _session_document(s) != doc:
            raise BackupError("the profile reads back otherwise than written")
    return True


def _restore_device(e: Dict[str, Any], docs: List[Optional[str]], device: ChannelDevice,
                    passwords: _Passwords) -> Dict[str, Any]:
    order = [p for p in range(len(docs)) if p != e["active_profile"]] + [e["active_profile"]]
    r: Dict[str, Any] = {"ean": e["ean"], "serial": e["serial"], "channel": device.channel, "written": [],
                         "unchanged": [], "not_written": [], "active_profile": "not set", "error": None}
    try:
        active, count = _profile_counts(device)
        if count < len(docs):
            raise BackupError(f"the device has {count} profiles, the backup {len(docs)}")
    except (ZmrError, BackupError) as err:
        r.update(error=_reason(err), not_written=order)
        return r
    for i, p in enumerate(order):
        try:
            wrote = _restore_profile(device, p, docs[p], passwords)
        except (ZmrError, BackupError) as err:
            r.update(error=f"profile {p}: {_reason(err)}", not_written=order[i:])
            return r
        r["written" if wrote else "unchanged"].append(p)
    if active == e["active_profile"]:
        r["active_profile"] = "unchanged"
    else:
        status = lib.zmrConfigActiveProfileSet(device.channel, e["active_profile"])
        if status != ll.zmrOK:
            r["error"] = f"the active profile cannot be set: {error_for('set', status).text.strip()}"
        else:
            r["active_profile"] = "set"
    return r


def restore(directory: Union[str, "os.PathLike[str]"], *, dry_run: bool = False,
            channels: Optional[Iterable[int]] = None, passwords: Passwords = None, ask: Ask = None,
            progress: Optional[Callable[[Dict[str, Any]], None]] = None) -> Dict[str, Any]:
    """Checks the whole backup, then puts back on each device what differs.

    Before any write the manifest and every document are read, their hashes
    checked and the documents verified; a damaged or changed backup raises
    BackupError and nothing is written. Each device is found by its identity
    behind whatever channel it sits now (``channels`` limits the restore to the
    devices now behind those). Only profiles that differ are written, each is
    read back, and the active profile comes last.

    Returns {"ok": bool, "devices": [...], "problems": [...]}: with dry_run the
    devices' differences (now -> backup), else per device what was written,
    left unchanged and not written, with the error. ``progress`` gets each
    device's entry as it is done.
    """
    ensure_started()
    book = _Passwords(passwords, ask)
    devices, docs = _load(directory)
    matches, problems = _match(devices, channels)
    if dry_run:
        out = _diffs(devices, docs, matches, book, False, channels is None)
        ok = not problems and all(d["state"] not in ("failed", "missing") for d in out)
        return {"ok": ok, "devices": out, "problems": problems}
    results = []
    for i, device in matches:
        r = _restore_device(devices[i], docs[i], device, book)
        results.append(r)
        if progress is not None:
            progress(r)
    ok = not problems and all(r["error"] is None for r in results)
    return {"ok": ok, "devices": results, "problems": problems}
