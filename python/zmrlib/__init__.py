"""zmrlib: remote CAN interface devices from Python.

Find devices and keep the machine's stored list (discover, store, stored),
configure a device behind a CAN channel (ConfigSession), convert configuration
documents offline (verify_xml, xml_to_area, area_to_xml), derive WLAN keys
(wep_keys, wpa_key) and ask the helper service (service).

The library starts on first use and is unloaded when the interpreter exits.
Every failure it reports raises a ZmrError.
"""
from . import lowlevel, service
from ._core import error_text
from ._errors import (BufferTooSmallError, ChecksumError, ConverterError, DuplicatedDeviceError, GenericError,
                      MissingExportError, NoResultsError, NoServiceError, NotInitializedError, OutOfSpaceError,
                      ParameterError, PasswordError, PermissionDeniedError, ProfileChangedError, SessionClosedError, UnreachableError,
                      XmlValidationError, ZmrError, ZmrNotImplementedError, ZmrTimeoutError)
from .config import ConfigSession, Mode, Profiles, profile_summary, profiles, set_active_profile
from .converter import AREA_SIZE, area_to_xml, verify_xml, xml_product_family, xml_to_area
from .discovery import (Device, Family, Secrets, clear_stored_at_exit, default_addresses, discover, host_name,
                        parse_address, store, stored)
from .keys import WepKeys, wep_keys, wpa_key
from .network import CipherInfo, ConnectionStatus, NetworkInfo, RssiRtt, WlanNetwork, security_text
from .service import DeviceStatus, ServiceState, StartResult, device_status, device_status_text


def _version() -> str:
    v = lowlevel.lib.zmrGetVersion()
    return f"{v >> 8}.{v & 0xFF}"


#: The library's version, major.minor.
__version__ = _version()

__all__ = [
    "AREA_SIZE", "BufferTooSmallError", "ChecksumError", "CipherInfo", "ConfigSession", "ConnectionStatus",
    "ConverterError", "Device", "DeviceStatus", "DuplicatedDeviceError", "Family", "GenericError",
    "MissingExportError", "Mode", "NetworkInfo", "NoResultsError", "NoServiceError", "NotInitializedError",
    "OutOfSpaceError", "ParameterError", "PasswordError", "PermissionDeniedError", "ProfileChangedError", "Profiles", "RssiRtt", "Secrets",
    "ServiceState", "SessionClosedError", "StartResult", "UnreachableError", "WepKeys", "WlanNetwork",
    "XmlValidationError", "ZmrError", "ZmrNotImplementedError", "ZmrTimeoutError", "area_to_xml",
    "clear_stored_at_exit", "default_addresses", "device_status", "device_status_text", "discover", "error_text",
    "host_name", "lowlevel", "parse_address", "profile_summary", "profiles", "security_text", "service",
    "set_active_profile", "store", "stored", "verify_xml", "wep_keys", "wpa_key", "xml_product_family", "xml_to_area",
]
