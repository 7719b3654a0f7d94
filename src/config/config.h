// Result mappings of the configuration subsystem: what the configuration
// library and the converter report, turned into zmrStatus values.
#pragma once
#include <cstdint>

#include "zmrlib.h"

namespace zmr::config {

// A converter status (ZelXmlStatus) as zmrStatus: 0 gives zmrOK; -3 to -12
// (missing or illegal values, unreadable document, buffer too small) give
// zmrERR_PARAMETER; every other value, internal faults included, gives
// zmrERR_GENERIC.
zmrStatus mapConverterStatus(int32_t status);

// A configuration-library result as zmrStatus: 0 zmrOK, -2 zmrERR_CHECKSUM,
// -3 zmrERR_PARAMETER, -4 zmrERR_PASSWORD, -5 zmrERR_NO_RESULTS,
// -6 zmrERR_UNREACHABLE, anything else zmrERR_GENERIC. Defined with the
// configuration sessions.
zmrStatus mapFlashResult(int32_t result);

}  // namespace zmr::config
