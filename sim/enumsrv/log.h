// The helper daemon's log: one line per event on standard error, with time and
// pid. Never hand it a secret.
#pragma once
#include <cstdio>
#include <string>

namespace zmr::sim::enumsrv {

void log_line(const std::string &message);

// Where the lines go from now on (standard error until then): a service
// without a console keeps its log in a file.
void log_to(std::FILE *file);

}  // namespace zmr::sim::enumsrv
