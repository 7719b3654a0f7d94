// The helper daemon's log: one line per event on standard error, with time and
// pid. Never hand it a secret.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zmr::sim::enumsrv {

void log_line(const std::string &message);

// A refused client request, by a short reason. A client that floods refused
// requests must not fill the disk: within each window the first refusal of
// each reason is logged, the others only counted and summarised in one line
// when the next window's first refusal comes, or at flush_refusals.
void log_refusal(const std::string &reason);
void flush_refusals();
// The window, 60 s unless a test sets it.
void set_refusal_window_ms(uint32_t ms);

// Where the lines go from now on (standard error until then): a service
// without a console keeps its log in a file.
void log_to(std::FILE *file);

}  // namespace zmr::sim::enumsrv
