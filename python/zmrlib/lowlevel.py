"""The C interface of libzmr as ctypes declares it: records, constants and every export.

This layer passes arguments to C as they are given; the rest of the package
checks them first. Use it only for what the Python layer does not offer.
``lib`` resolves each export when it is first used, so a library that lacks
one still loads: using the missing export raises :class:`MissingExportError`.
"""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from ctypes import POINTER, Structure, c_char, c_char_p, c_int32, c_uint8, c_uint32, c_void_p
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple

from ._errors import MissingExportError

def _build_module():
    """What the build wrote for this package: in its own folder, or, for the
    source folder used with ZMRLIB_LIBRARY, in the build tree of that library."""
    try:
        from . import _build as built
        return built
    except ImportError:
        pass
    named = os.environ.get("ZMRLIB_LIBRARY")
    if named:
        import importlib.util
        path = Path(named).resolve().parent.parent / "python" / "zmrlib" / "_build.py"
        found = importlib.util.spec_from_file_location(__name__.rpartition(".")[0] + "._build", path)
        if found is not None and found.loader is not None and path.is_file():
            built = importlib.util.module_from_spec(found)
            found.loader.exec_module(built)
            sys.modules[found.name] = built
            return built
    raise ImportError(
        "zmrlib: this copy of the package was not made by a build (its _build.py is missing) and "
        "ZMRLIB_LIBRARY names no library of a build tree; use the python folder of a build tree "
        "or install it with cmake --install"
    )


_build = _build_module()

# ---- Status codes ---------------------------------------------------------------

zmrOK = 0
zmrERR_NOT_INITIALIZED = -1
zmrERR_GENERIC = -2
zmrERR_CHECKSUM = -3
zmrERR_PARAMETER = -4
zmrERR_PASSWORD = -5
zmrERR_NO_RESULTS = -6
zmrERR_UNREACHABLE = -7
zmrERR_TIMEOUT = -8
zmrERR_NOT_IMPLEMENTED = -9
zmrERR_PERMISSION_DENIED = -10
zmrERR_OUT_OF_SPACE = -11
zmrERR_NO_SERVICE = -12
zmrERR_DUPLICATED_DEVICE = -13
zmrERR_XML_VALIDATION = -14
zmrERR_BUFFER_TOO_SMALL = -15

zmrAddressTypeUNKNOWN = 0
zmrAddressTypeIPV4 = 1
zmrAddressTypeIPV6 = 2
zmrAddressTypeIPV4_PORT = 3
zmrAddressTypeMAC = 4

zmrDEVICE_FLAG_FOUND = 1
zmrDEVICE_FLAG_STORED = 2

zmrEAN_COMPANY_PREFIX = 0x20123
zmrWIRELINK_PRODUCTS = frozenset((0x45100015, 0x45100022))

zmrINPUT_EAN = 1
zmrINPUT_SERIAL = 2
zmrINPUT_DEVICE = 3
zmrINPUT_CHANNEL = 4
zmrINPUT_PROFILE = 5
zmrINPUT_IPV4 = 6
zmrINPUT_IPV4_PORT = 7
zmrINPUT_MAC = 8
zmrINPUT_WEP_PASSPHRASE = 9
zmrINPUT_WPA_PASSPHRASE = 10
zmrINPUT_SSID = 11
zmrINPUT_SSID_HEX = 12
zmrINPUT_SSID_MAX = 32
zmrINPUT_REASON_SIZE = 256

zmrCONFIG_READ_ONLY = 0
zmrCONFIG_READ_WRITE = 1
zmrCONFIG_ERASE = 2

zmrSTORE_REPLACE = 0
zmrSTORE_ADD = 1

# The converter's statuses, by their names in zelxml.h, as the build wrote them.
CONVERTER_STATUSES: Dict[str, int] = dict(_build.CONVERTER_STATUSES)
globals().update(CONVERTER_STATUSES)

# ---- Records ----------------------------------------------------------------------


class zmrAddress(Structure):
    _fields_ = [("type", c_uint32), ("address", c_uint8 * 20)]


class zmrDeviceInfo(Structure):
    _fields_ = [
        ("struct_size", c_uint32),
        ("ean_hi", c_uint32),
        ("ean_lo", c_uint32),
        ("serial", c_uint32),
        ("reply_values", c_uint32 * 3),
        ("device_text_1", c_char * 256),
        ("device_text_2", c_char * 256),
        ("reply_state", c_uint32),
        ("reply_mode", c_uint32),
        ("password_record", c_uint8 * 256),
        ("device_address", zmrAddress),
        ("peer_address", zmrAddress),
        ("reserved_1", c_uint8 * 24),
        ("device_kind", c_uint32),
        ("flags", c_uint32),
        ("key_record", c_uint8 * 32),
        ("reserved_2", c_uint8 * 512),
    ]


class zmrCipherInfo(Structure):
    _fields_ = [("info0", c_int32), ("info1", c_int32), ("groupCipher", c_int32), ("suites", c_int32)]


class zmrInputValue(Structure):
    _fields_ = [
        ("kind", c_uint32),
        ("ean_hi", c_uint32),
        ("ean_lo", c_uint32),
        ("number", c_uint32),
        ("address", zmrAddress),
        ("length", c_uint32),
        ("bytes", c_uint8 * 32),
    ]


class ZelXmlText(Structure):
    _fields_ = [
        ("text", POINTER(c_char)),
        ("length", c_uint32),
        ("xmlProductFamily", c_char * 256),
        ("deviceProductFamily", c_char * 256),
    ]


RECORDS = {cls.__name__: cls for cls in (zmrAddress, zmrDeviceInfo, zmrCipherInfo, zmrInputValue, ZelXmlText)}


def check_layouts(expected: Dict[str, Tuple[int, Dict[str, int]]]) -> None:
    """Compares the records with the C compiler's sizes and offsets.

    Raises ImportError on the first difference: a record of the wrong shape
    would let C read or write past the memory Python gave it.
    """
    for name, cls in RECORDS.items():
        if name not in expected:
            raise ImportError(f"zmrlib: the build recorded no layout for {name}")
        size, offsets = expected[name]
        if ctypes.sizeof(cls) != size:
            raise ImportError(f"zmrlib: {name} is {ctypes.sizeof(cls)} bytes here but {size} bytes in C")
        fields = {f[0] for f in cls._fields_}
        if fields != set(offsets):
            raise ImportError(f"zmrlib: the fields of {name} differ from C: {sorted(fields ^ set(offsets))}")
        for field, offset in offsets.items():
            actual = getattr(cls, field).offset
            if actual != offset:
                raise ImportError(f"zmrlib: {name}.{field} is at offset {actual} here but {offset} in C")


# ---- Exports ------------------------------------------------------------------------

_status = c_int32
_u32 = c_uint32
_i32 = c_int32
_text_in = c_char_p
_text_out = POINTER(c_char)
_pu32 = POINTER(c_uint32)
_pi32 = POINTER(c_int32)
_paddr = POINTER(zmrAddress)
_pinfo = POINTER(zmrDeviceInfo)
_pcipher = POINTER(zmrCipherInfo)
_pxml = POINTER(ZelXmlText)
_pbytes = POINTER(c_uint8)

# name: (result type, argument types), exactly as zmrlib.h and zelxml.h declare them.
PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "zmrGetErrorText": (_status, [_status, _text_out, _u32]),
    "zmrInitializeLibrary": (None, []),
    "zmrUnloadLibrary": (None, []),
    "zmrGetVersion": (_u32, []),
    "zmrAddressFromString": (_status, [_u32, _paddr, _text_in]),
    "zmrStringFromAddress": (_status, [_text_out, _u32, _paddr]),
    "zmrHostName": (_status, [_u32, _u32, _u32, _text_out, _u32]),
    "zmrInputParse": (_status, [_u32, _text_in, POINTER(zmrInputValue), _text_out, _u32]),
    "zmrDiscoveryOpen": (_status, [_pi32]),
    "zmrDiscoveryClose": (_status, [_i32]),
    "zmrDiscoverySetAddresses": (_status, [_i32, _paddr, _u32]),
    "zmrDiscoveryGetDefaultAddresses": (_status, [_paddr, _u32, _pu32, _u32]),
    "zmrDiscoverySetPassword": (_status, [_pinfo, _text_in]),
    "zmrDiscoverySetEncryptionKey": (_status, [_pinfo, _text_in]),
    "zmrDiscoveryStart": (_status, [_i32, _u32, _u32]),
    "zmrDiscoveryStartEx": (_status, [_i32, _u32, _u32, _i32]),
    "zmrDiscoveryGetResults": (_status, [_i32, _pinfo]),
    "zmrDiscoveryStoreDevices": (_status, [_pinfo, _u32]),
    "zmrDiscoveryStoreDevicesEx": (_status, [_pinfo, _u32, _u32]),
    "zmrDiscoveryClearDevicesAtExit": (_status, [_i32]),
    "zmrServiceQuery": (_status, [_pu32]),
    "zmrServiceStart": (_status, [_pu32]),
    "zmrServiceStop": (_status, [_pu32]),
    "zmrDeviceGetServiceStatus": (_status, [_pinfo, _pu32, _pu32]),
    "zmrDeviceGetServiceStatusText": (_status, [_pinfo, _text_out, _u32]),
    "zmrConfigOpen": (_status, [_i32, _i32, _text_in, _pi32]),
    "zmrConfigOpenEx": (_status, [_i32, _i32, _text_in, _pi32, _i32]),
    "zmrConfigClose": (None, [_i32]),
    "zmrConfigActiveProfileGet": (_status, [_i32, _pi32]),
    "zmrConfigActiveProfileSet": (_status, [_i32, _i32]),
    "zmrConfigNoProfilesGet": (_status, [_i32, _pi32]),
    "zmrConfigClear": (_status, [_i32]),
    "zmrConfigGet": (_status, [_i32, _text_out, _u32]),
    "zmrConfigInfoGet": (_status, [_i32, _i32, _text_out, _u32]),
    "zmrConfigSet": (_status, [_i32, _text_in]),
    "zmrConfigSetIfUnchanged": (_status, [_i32, _text_in, _text_in]),
    "zmrConfigVerifyXml": (_status, [_text_in, _text_out, _u32]),
    "zmrNetworkConnectionTest": (_status, [_i32, _i32]),
    "zmrNetworkGetAddressInfo": (_status, [_i32, _paddr, _paddr, _paddr, _paddr, _pi32]),
    "zmrNetworkGetConnectionStatus": (_status, [_i32, _pi32, _pi32, _pi32, _pi32, _pi32, _pi32]),
    "zmrNetworkGetHostName": (_status, [_i32, _text_out, _u32]),
    "zmrNetworkGetRssiRtt": (_status, [_i32, _pi32, _u32, _pu32, _pi32, _u32, _pu32]),
    "zmrWlanStartScan": (_status, [_i32, _i32, _i32, _i32]),
    "zmrWlanGetScanResults": (
        _status,
        [_i32, _pi32, _pi32, _paddr, _pi32, _text_out, _pi32, _pi32, _pcipher, _pcipher],
    ),
    "zmrWlanGetSecurityText": (_status, [_text_out, _u32, _i32, _i32, _pcipher, _pcipher]),
    "zmrNetworkGenerateWepKeys": (_status, [_text_in, _text_out, _text_out, _text_out, _text_out, _text_out]),
    "zmrNetworkGenerateWpaKeys": (_status, [_text_in, _text_in, _text_out]),
    "zmrNetworkGenerateWepKeysEx": (_status, [_text_in, _text_out, _text_out, _text_out, _text_out, _text_out]),
    "zmrNetworkGenerateWpaKeysEx": (_status, [_text_in, _pbytes, _u32, _text_out, _u32]),
    "zmrConfigChannelCount": (_status, [_pi32]),
    "zmrConfigChannelDevice": (_status, [_i32, _pu32, _pu32, _pu32]),
    "zmrConfigDiffXml": (_status, [_text_in, _text_in, _i32, _text_out, _u32, _pu32]),
    "zelXmlToBuffer": (c_int32, [_pxml, _pbytes, _pu32, c_void_p]),
    "zelXmlGetProductFamilyInXML": (c_int32, [_pxml]),
    "zelXmlToFile": (c_int32, []),
    "zelBufferToXML": (c_int32, [_pbytes, c_uint32, _pxml, c_int32]),
    "zelXmlGetLastError": (c_int32, [_text_out, c_uint32, _pi32]),
    "zelXmlReset": (c_int32, []),
}


class Library:
    """libzmr with its exports declared; each is resolved on first use."""

    def __init__(self, cdll: ctypes.CDLL, path: str) -> None:
        self._cdll = cdll
        self.path = path
        self._lock = threading.Lock()

    def has(self, name: str) -> bool:
        """Whether the loaded library exports ``name``."""
        try:
            getattr(self, name)
        except MissingExportError:
            return False
        return True

    def __getattr__(self, name: str) -> Callable[..., Any]:
        if name not in PROTOTYPES:
            raise AttributeError(f"libzmr has no export named {name!r}")
        with self._lock:
            cached = self.__dict__.get(name)
            if cached is not None:
                return cached
            try:
                function = getattr(self._cdll, name)
            except AttributeError:
                raise MissingExportError(name, self.path) from None
            function.restype, function.argtypes = PROTOTYPES[name]
            self.__dict__[name] = function
            return function


# ---- Finding the library ------------------------------------------------------------

ENV_VARIABLE = "ZMRLIB_LIBRARY"
SONAME = "zmrlib.dll" if sys.platform == "win32" else "libzmr.so.8"


def _candidates() -> List[Tuple[str, str]]:
    """(where from, path) in the order tried."""
    found: List[Tuple[str, str]] = []
    env = os.environ.get(ENV_VARIABLE)
    if env:
        found.append((f"${ENV_VARIABLE}", env))
    try:
        from ._location import LIBRARY  # written by the build and by cmake --install
    except ImportError:
        LIBRARY = None
    if LIBRARY:
        beside = Path(LIBRARY)
        if not beside.is_absolute():
            beside = Path(__file__).resolve().parent / beside
        found.append(("beside the package", str(beside)))
    found.append(("the system's loader", SONAME))
    return found


def load() -> Library:
    """Loads libzmr: $ZMRLIB_LIBRARY, then the library recorded beside the package, then the loader's."""
    tried = []
    for origin, path in _candidates():
        try:
            return Library(ctypes.CDLL(path), path)
        except OSError as e:
            tried.append(f"  {origin}: {e}")
            if origin.startswith("$"):
                break  # an explicit choice that fails must not silently become another library
    raise ImportError(
        "zmrlib: cannot load libzmr:\n" + "\n".join(tried) + f"\nSet {ENV_VARIABLE} to the path of {SONAME}, "
        "install zmrlib with cmake --install, or use the python folder of a build tree."
    )


def _load_checked() -> Library:
    check_layouts(_build.LAYOUT)
    return load()


lib: Library = _load_checked()
