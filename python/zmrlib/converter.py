"""Configuration documents offline: verifying them and converting them to and from
the 4096-byte configuration area of a device profile."""
from __future__ import annotations

import codecs
import ctypes
import re
from typing import Callable, Optional, Tuple, Union

from . import lowlevel as ll
from .lowlevel import _build

AREA_SIZE = _build.AREA_SIZE
SUMMARY_ITEMS = _build.SUMMARY_ITEMS
from ._core import converter_lock, ensure_started, lib, to_bytes
from ._errors import ConverterError, XmlValidationError, error_for
from .discovery import Family

#: Room for the converter's longest error text and its terminator.
_ERROR_SIZE = 2049
_FIRST_CAPACITY = 64 * 1024
_MAX_CAPACITY = 16 * 1024 * 1024

Document = Union[str, bytes]

_DECLARED = re.compile(rb"""^\s*<\?xml[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9._-]+)["']""")


def _declared_encoding(head: bytes) -> Optional[str]:
    """The encoding an XML declaration names, if Python knows it."""
    m = _DECLARED.match(head)
    if not m:
        return None
    name = m.group(1).decode("ascii")
    try:
        codecs.lookup(name)
    except LookupError:
        return None
    return name


def document_bytes(document: Document) -> bytes:
    """A document as the converter reads it: bytes as given, text encoded as its
    XML declaration says (UTF-8 without one)."""
    if isinstance(document, str):
        head = document[:200].encode("ascii", "replace")
        encoding = _declared_encoding(head) or "utf-8"
        try:
            data = document.encode(encoding)
        except UnicodeEncodeError as e:
            raise ValueError(f"the document has characters that its encoding {encoding} cannot hold: {e.reason}") from None
    else:
        data = to_bytes(document, "the document")
    if b"\0" in data:
        raise ValueError("the document must not contain a NUL character")
    if not data.strip():
        raise ValueError("the document is empty")
    if len(data) > 0x7FFFFFFF:
        raise ValueError("the document is too large")
    return data


def document_text(data: bytes) -> str:
    """A document the library wrote, decoded as its declaration says."""
    encoding = _declared_encoding(data[:200]) or "latin-1"
    return data.decode(encoding, "replace")


def last_error() -> Tuple[int, str]:
    """The converter's last status and error text (hold converter_lock)."""
    buffer = ctypes.create_string_buffer(_ERROR_SIZE)
    status = ctypes.c_int32(0)
    if lib.zelXmlGetLastError(buffer, len(buffer), ctypes.byref(status)) != 0:
        buffer.value = b""
    return status.value, buffer.value.decode("latin-1")


def converter_failure(operation: str, status: int, cls: Callable[..., ConverterError] = ConverterError) -> ConverterError:
    """The exception of a failed conversion, with the converter's text (hold converter_lock)."""
    converter_status, text = last_error()
    return cls(operation, status, converter_status or status, text)


def _map_converter_status(status: int) -> int:
    # As the library maps it for the configuration exports.
    return ll.zmrERR_PARAMETER if -12 <= status <= -3 else ll.zmrERR_GENERIC


def verify_xml(document: Document) -> None:
    """Checks a configuration document without a device.

    Raises XmlValidationError with the converter's text and line when the
    device would refuse it.
    """
    data = document_bytes(document)
    ensure_started()
    error = ctypes.create_string_buffer(_ERROR_SIZE)
    with converter_lock:
        status = lib.zmrConfigVerifyXml(data, error, len(error))
        if status == ll.zmrOK:
            return
        converter_status, _ = last_error()
    if status in (ll.zmrERR_XML_VALIDATION, ll.zmrERR_BUFFER_TOO_SMALL):
        raise XmlValidationError("verify the document", ll.zmrERR_XML_VALIDATION, converter_status, error.value.decode("latin-1"))
    raise error_for("verify the document", status)


def _text_record(data: Optional[bytes] = None) -> Tuple[ll.ZelXmlText, "ctypes.Array[ctypes.c_char]"]:
    record = ll.ZelXmlText()
    buffer = ctypes.create_string_buffer(data if data is not None else b"", len(data) + 1 if data is not None else 1)
    record.text = ctypes.cast(buffer, ctypes.POINTER(ctypes.c_char))
    record.length = len(data) if data is not None else 0
    return record, buffer


def xml_to_area(document: Document) -> bytes:
    """The 4096-byte configuration area of a document."""
    data = document_bytes(document)
    ensure_started()
    record, keep = _text_record(data)
    area = (ctypes.c_uint8 * AREA_SIZE)()
    used = ctypes.c_uint32(0)
    reserved = ctypes.c_int32(0)
    with converter_lock:
        status = lib.zelXmlToBuffer(ctypes.byref(record), area, ctypes.byref(used), ctypes.byref(reserved))
        if status != ll.zelXmlOK:
            raise converter_failure("convert the document", ll.zmrERR_XML_VALIDATION, XmlValidationError)
    del keep
    return bytes(area)


def xml_product_family(document: Document) -> str:
    """The product family a document names (blanks removed, lower case), unchecked."""
    data = document_bytes(document)
    ensure_started()
    record, keep = _text_record(data)
    with converter_lock:
        status = lib.zelXmlGetProductFamilyInXML(ctypes.byref(record))
        if status != ll.zelXmlOK:
            raise converter_failure("read the product family", ll.zmrERR_XML_VALIDATION, XmlValidationError)
    del keep
    return record.xmlProductFamily.decode("latin-1")




def summary_area(area: bytes) -> bytes:
    """The area with only the items a profile summary shows, as a device's summary has
    (the kept items are the library's, written by the build)."""
    out = bytearray()
    pos = 0
    while pos + 1 < AREA_SIZE:
        length, tag = area[pos], area[pos + 1]
        if tag == 0:
            out += bytes((length, 0))
            break
        # A zero length never advances; an item past the end is not whole.
        if length < 2 or pos + length > AREA_SIZE:
            break
        if tag in SUMMARY_ITEMS:
            out += area[pos : pos + length]
        pos += length
    return bytes(out) + bytes(AREA_SIZE - len(out))


def _family_text(family: Union[Family, str]) -> bytes:
    value = family.value if isinstance(family, Family) else family
    if not isinstance(value, str):
        raise TypeError(f"family must be a Family or a text, not {type(family).__name__}")
    if value not in (Family.STORMWING.value, Family.WIRELINK.value):
        raise ValueError(f"family must be stormwing or wirelink, not {value!r}")
    return value.encode("ascii")


def area_bytes(area: Union[bytes, bytearray, memoryview]) -> bytes:
    if not isinstance(area, (bytes, bytearray, memoryview)):
        raise TypeError(f"an area is bytes, not {type(area).__name__}")
    data = bytes(area)
    if len(data) != AREA_SIZE:
        raise ValueError(f"a configuration area has {AREA_SIZE} bytes, not {len(data)}")
    return data


def area_to_xml(area: Union[bytes, bytearray, memoryview], family: Union[Family, str], summary: bool = False) -> str:
    """The document of a 4096-byte configuration area for a device of this family.

    summary=True gives only the profile summary (name and network basics,
    never secrets), leaving out what the area lacks.
    """
    data = area_bytes(area)
    family_text = _family_text(family)
    if not isinstance(summary, bool):
        raise TypeError("summary must be a bool")
    if summary:
        data = summary_area(data)
    ensure_started()
    source = (ctypes.c_uint8 * AREA_SIZE).from_buffer_copy(data)
    capacity = _FIRST_CAPACITY
    while True:
        record = ll.ZelXmlText()
        output = ctypes.create_string_buffer(capacity)
        record.text = ctypes.cast(output, ctypes.POINTER(ctypes.c_char))
        record.length = capacity
        record.deviceProductFamily = family_text
        with converter_lock:
            status = lib.zelBufferToXML(source, AREA_SIZE, ctypes.byref(record), 1 if summary else 0)
            if status == ll.zelXmlOK:
                return document_text(output.value)
            if status != ll.zelXmlERR_BUFFER_TOO_SMALL or capacity >= _MAX_CAPACITY:
                raise converter_failure("convert the area", _map_converter_status(status))
        capacity *= 4
