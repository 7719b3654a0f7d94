/* Compiled as strict C99: the public headers must not need C++ or C11. */
#include "zelxml.h"
#include "zmrlib.h"

uint32_t zmr_c99_check_version(void) { return zmrGetVersion(); }
