"""Failures become one exception hierarchy carrying the library's status and text."""
import pytest

import zmrlib
from zmrlib._errors import error_for

STATUS_CLASSES = [
    (-1, zmrlib.NotInitializedError), (-2, zmrlib.GenericError), (-3, zmrlib.ChecksumError),
    (-4, zmrlib.ParameterError), (-5, zmrlib.PasswordError), (-6, zmrlib.NoResultsError),
    (-7, zmrlib.UnreachableError), (-8, zmrlib.ZmrTimeoutError), (-9, zmrlib.ZmrNotImplementedError),
    (-10, zmrlib.PermissionDeniedError), (-11, zmrlib.OutOfSpaceError), (-12, zmrlib.NoServiceError),
    (-13, zmrlib.DuplicatedDeviceError), (-15, zmrlib.BufferTooSmallError),
]


@pytest.mark.parametrize("status,cls", STATUS_CLASSES)
def test_each_status_has_its_exception_with_the_library_text(status, cls):
    e = error_for("do it", status)
    assert type(e) is cls and isinstance(e, zmrlib.ZmrError)
    assert e.status == status and e.operation == "do it"
    assert e.text == zmrlib.error_text(status) != ""
    assert str(e) == f"do it: {e.text} ({status})"


def test_builtin_bases_let_callers_catch_the_usual_way():
    assert isinstance(error_for("x", -8), TimeoutError)
    assert isinstance(error_for("x", -10), PermissionError)
    assert isinstance(error_for("x", -9), NotImplementedError)
    assert type(error_for("x", -99)) is zmrlib.ZmrError


def test_error_texts():
    assert zmrlib.error_text(0) == "OK!"
    assert zmrlib.error_text(-4) == "Error in supplied parameters."
    assert zmrlib.error_text(-16) == zmrlib.error_text(2**40) == "Unkown error code."
    with pytest.raises(TypeError):
        zmrlib.error_text("-4")


def test_a_library_failure_raises_its_class():
    with pytest.raises(zmrlib.ZmrNotImplementedError) as e:
        zmrlib.discovery.address_text(zmrlib.lowlevel.zmrAddress(zmrlib.lowlevel.zmrAddressTypeIPV6))
    assert e.value.status == -9 and "format address" in str(e.value)
    with pytest.raises(zmrlib.ParameterError):
        zmrlib.parse_address("10.0.0.1", "ipv4-port", lenient=True)


def test_converter_failures_carry_text_and_line(docs):
    with pytest.raises(zmrlib.XmlValidationError) as e:
        zmrlib.verify_xml((docs / "missing_level.xml").read_bytes())
    err = e.value
    assert isinstance(err, zmrlib.ConverterError) and err.status == -14
    assert err.converter_status == -3
    assert err.line is not None and err.line > 0
    assert f"on line {err.line}:" in err.message
    assert "Expected to find attribute 'level'" in err.message
