// The converter's face to the other subsystems of the library.
#pragma once
#include <cstdint>

#include "zelxml.h"

namespace zmr::converter {

// zelXmlGetProductFamilyInXML and zelXmlToBuffer from one parse, for a write
// to a device of family xml.deviceProductFamily: fills xml.xmlProductFamily as
// the former does and, only when that names the device's family, converts
// into area (4096 bytes) as the latter does. A failure gives the status, last
// status and error text of the first of the two calls that would have failed.
// zelXmlOK with another family leaves area untouched; the caller compares.
int32_t xml_to_device_area(ZelXmlText &xml, uint8_t *area);

}  // namespace zmr::converter
