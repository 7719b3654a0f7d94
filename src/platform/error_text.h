// Words for an operating-system error number. Where the C library has an
// errno of the same meaning its words are used, so that messages read alike on
// every platform; otherwise the system's own text, with the number.
#pragma once
#include <string>

namespace zmr::platform {

std::string error_text(unsigned long code);

}  // namespace zmr::platform
