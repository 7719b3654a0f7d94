// The configuration subsystem's face to the other subsystems: session lookup
// and the result mappings of the configuration library and the converter.
#pragma once
#include <cstdint>

#include "devicelibs/velaflash.h"
#include "zmrlib.h"

namespace zmr::config {

// A converter status (ZelXmlStatus) as zmrStatus: 0 gives zmrOK; -3 to -12
// (missing or illegal values, unreadable document, buffer too small) give
// zmrERR_PARAMETER; every other value, internal faults included, gives
// zmrERR_GENERIC.
zmrStatus mapConverterStatus(int32_t status);

// A configuration-library result as zmrStatus: 0 zmrOK, -2 zmrERR_CHECKSUM,
// -3 zmrERR_PARAMETER, -4 zmrERR_PASSWORD, -5 zmrERR_NO_RESULTS,
// -6 zmrERR_UNREACHABLE, anything else zmrERR_GENERIC.
zmrStatus mapFlashResult(int32_t result);

// Session lookup: the area handle and mode of the open session `handle`. False when handle is
// outside 0-63 (compared unsigned) or its slot is free; the caller then returns zmrERR_PARAMETER.
// Either out-pointer may be null. Reads the table without the library lock.
bool lookup_session(zmrConfigHandle handle, VelaArea *area, zmrConfigMode *mode);

}  // namespace zmr::config
