"""The ctypes records and prototypes against the C headers."""
import ctypes
import re

import pytest

import zmrlib
from zmrlib import lowlevel as ll
from conftest import SOURCE_DIR

HEADERS = [SOURCE_DIR / "include" / "zmrlib.h", SOURCE_DIR / "include" / "zelxml.h"]


def test_records_match_the_header_asserts():
    text = HEADERS[0].read_text()
    sizes = re.findall(r"sizeof\((\w+)\) == (\d+)", text)
    offsets = re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", text)
    assert sizes and offsets
    for name, size in sizes:
        assert ctypes.sizeof(getattr(ll, name)) == int(size), name
    for name, field, offset in offsets:
        assert getattr(getattr(ll, name), field).offset == int(offset), f"{name}.{field}"


def test_a_layout_that_differs_refuses_to_load():
    from zmrlib._build import LAYOUT

    ll.check_layouts(LAYOUT)
    size, fields = LAYOUT["zmrDeviceInfo"]
    for wrong in ({**LAYOUT, "zmrDeviceInfo": (size + 4, fields)},
                  {**LAYOUT, "zmrDeviceInfo": (size, {**fields, "flags": fields["flags"] + 4})},
                  {**LAYOUT, "ZelXmlText": (LAYOUT["ZelXmlText"][0], {"text": 0})},
                  {k: v for k, v in LAYOUT.items() if k != "zmrCipherInfo"}):
        with pytest.raises(ImportError, match="zmrlib: "):
            ll.check_layouts(wrong)


_C_TYPES = {
    "zmrStatus": ctypes.c_int32, "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "void": None,
    "zmrDiscoveryHandle": ctypes.c_int32, "zmrConfigHandle": ctypes.c_int32, "zmrConfigMode": ctypes.c_int32,
    "const char *": ctypes.c_char_p, "char *": ctypes.POINTER(ctypes.c_char), "void *": ctypes.c_void_p,
    "uint8_t *": ctypes.POINTER(ctypes.c_uint8), "const uint8_t *": ctypes.POINTER(ctypes.c_uint8),
    "uint32_t *": ctypes.POINTER(ctypes.c_uint32), "int32_t *": ctypes.POINTER(ctypes.c_int32),
    "zmrDiscoveryHandle *": ctypes.POINTER(ctypes.c_int32), "zmrConfigHandle *": ctypes.POINTER(ctypes.c_int32),
}


def _ctype(const, base, star):
    """The ctypes type of a C type: base name, "const " or "", "*" or ""."""
    if not star:
        return _C_TYPES[base]
    key = f"{const}{base} *"
    if key in _C_TYPES:
        return _C_TYPES[key]
    return ctypes.POINTER(getattr(ll, base))


def _header_prototypes():
    found = {}
    for header in HEADERS:
        text = re.sub(r"/\*.*?\*/", "", header.read_text(), flags=re.S)
        for result, name, args in re.findall(r"ZMR_API\s+(\w+)\s+(\w+)\s*\(([^)]*)\);", text):
            params = []
            if args.strip() != "void":
                for a in args.split(","):
                    m = re.fullmatch(r"\s*(const\s+)?(\w+)\s*(\*?)\s*\w+\s*", a)
                    assert m, f"{name}: cannot read the parameter {a!r}"
                    params.append(_ctype("const " if m.group(1) else "", m.group(2), m.group(3)))
            found[name] = (_ctype("", result, ""), params)
    return found


def test_every_export_is_declared_with_its_c_types():
    header = _header_prototypes()
    assert len(header) >= 50
    assert set(header) == set(ll.PROTOTYPES)
    for name, (result, params) in header.items():
        restype, argtypes = ll.PROTOTYPES[name]
        assert restype == result, name
        assert argtypes == params, name


def test_a_missing_export_fails_only_when_used():
    libc = ll.Library(ctypes.CDLL(None), "this process")
    assert not libc.has("zmrGetVersion")
    with pytest.raises(zmrlib.MissingExportError, match="does not export zmrGetVersion") as e:
        libc.zmrGetVersion()
    assert isinstance(e.value, NotImplementedError) and e.value.status == -9
    with pytest.raises(AttributeError):
        ll.lib.zmrNoSuchThing


def test_version_comes_from_the_library():
    v = ll.lib.zmrGetVersion()
    assert zmrlib.__version__ == f"{v >> 8}.{v & 0xFF}" == "8.35"
