// The helper daemon's log: one line per event on standard error, with time and
// pid. Never hand it a secret.
#pragma once
#include <string>

namespace zmr::sim::enumsrv {

void log_line(const std::string &message);

}  // namespace zmr::sim::enumsrv
