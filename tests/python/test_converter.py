"""Configuration documents offline: verifying, and the round trip through an area."""
import pytest

import zmrlib
from zmrlib.converter import summary_area

# A WEP passphrase document prints its derived keys beside the passphrase, which
# the converter does not read back: it stays out of the round trip.
VALID = ["wirelink.xml", "stormwing_key.xml", "stormwing_wpa_passphrase.xml"]


@pytest.mark.parametrize("name", VALID)
def test_round_trip_through_the_area(docs, name):
    text = (docs / name).read_text(encoding="latin-1")
    zmrlib.verify_xml(text)
    area = zmrlib.xml_to_area(text)
    assert len(area) == zmrlib.AREA_SIZE and area != bytes(zmrlib.AREA_SIZE)
    family = zmrlib.xml_product_family(text)
    assert family in ("stormwing", "wirelink")
    printed = zmrlib.area_to_xml(area, family)
    assert printed.startswith("<?xml") and f"<PRODUCTFAMILY>{family}</PRODUCTFAMILY>" in printed
    assert zmrlib.xml_to_area(printed) == area
    # bytes and the Family enum are taken as well
    assert zmrlib.area_to_xml(bytearray(area), zmrlib.Family(family)) == printed


@pytest.mark.parametrize("name,status", [("not_well_formed.xml", -1), ("unknown_family.xml", -10),
                                         ("missing_level.xml", -3)])
def test_invalid_documents(docs, name, status):
    data = (docs / name).read_bytes()
    for convert in (zmrlib.verify_xml, zmrlib.xml_to_area):
        with pytest.raises(zmrlib.XmlValidationError) as e:
            convert(data)
        assert e.value.converter_status == status
        assert e.value.message


def test_summary_leaves_out_every_secret(docs):
    area = zmrlib.xml_to_area((docs / "stormwing_key.xml").read_bytes())
    full = zmrlib.area_to_xml(area, "stormwing")
    summary = zmrlib.area_to_xml(area, "stormwing", summary=True)
    assert "NETWORK_SECURITY" in full and "NETWORK_SECURITY" not in summary
    for secret in ("DEVICE_ACCESS", "TRAFFIC_ENCRYPTION", "password", "key"):
        assert secret not in summary
    assert len(summary) < len(full)


def test_summary_walk_stops_at_broken_items():
    # A zero length would never advance; an item running past the end is not whole.
    for area in (bytes(4096), bytes([0, 1]) + bytes(4094), bytes([1, 1]) + bytes(4094),
                 bytes(4092) + bytes([200, 1, 0, 0])):
        assert len(summary_area(area)) == 4096
    kept = bytes([4, 1, 9, 9, 4, 30, 7, 7, 4, 12, 5, 5, 2, 0])
    assert summary_area(kept + bytes(4096 - len(kept)))[:10] == bytes([4, 1, 9, 9, 4, 12, 5, 5, 2, 0])


def test_documents_are_encoded_as_they_declare(docs):
    text = (docs / "wirelink.xml").read_text(encoding="latin-1")
    assert 'encoding="ISO-8859-1"' in text
    with pytest.raises(ValueError, match="ISO-8859-1"):
        zmrlib.xml_to_area(text.replace("<ZELMAR>", "<ZELMAR><!-- \u20ac -->"))
    utf8 = text.replace('encoding="ISO-8859-1"', 'encoding="UTF-8"')
    assert zmrlib.xml_to_area(utf8) == zmrlib.xml_to_area(text)


@pytest.mark.parametrize("bad,exc", [(None, TypeError), (42, TypeError), ("", ValueError), ("  \n", ValueError),
                                     ("<ZELMAR>\0</ZELMAR>", ValueError), (b"<a/>\0", ValueError)])
def test_bad_documents_are_refused_before_c(bad, exc):
    for convert in (zmrlib.verify_xml, zmrlib.xml_to_area, zmrlib.xml_product_family):
        with pytest.raises(exc):
            convert(bad)


@pytest.mark.parametrize("area,family,summary,exc", [
    (bytes(4095), "stormwing", False, ValueError), (bytes(4097), "stormwing", False, ValueError),
    ("x" * 4096, "stormwing", False, TypeError), (bytes(4096), "unknown", False, ValueError),
    (bytes(4096), zmrlib.Family.UNKNOWN, False, ValueError), (bytes(4096), 1, False, TypeError),
    (bytes(4096), "stormwing", 1, TypeError),
])
def test_bad_areas_are_refused_before_c(area, family, summary, exc):
    with pytest.raises(exc):
        zmrlib.area_to_xml(area, family, summary)


@pytest.mark.parametrize("damage,status,converter_status", [(2, -2, -1), (None, -4, -5)])
def test_an_area_that_does_not_convert_fails_with_the_converter_text(docs, damage, status, converter_status):
    area = bytearray(4096)
    if damage is not None:  # the header's magic
        area = bytearray(zmrlib.xml_to_area((docs / "wirelink.xml").read_bytes()))
        area[damage] ^= 0xFF
    with pytest.raises(zmrlib.ConverterError) as e:
        zmrlib.area_to_xml(area, "wirelink")
    assert (e.value.status, e.value.converter_status) == (status, converter_status)
    assert e.value.message and e.value.line is None
