// The terminal as the zmr command needs it: is a standard stream a terminal,
// and reading a line without showing it.
#pragma once
#include <string>

namespace zmr::platform {

enum class StdStream { In, Out, Err };

// Whether the stream is connected to a terminal.
bool is_terminal(StdStream stream);

// Reads one line from standard input with the terminal's echo switched off
// (restored afterwards, also when the read fails). The line excludes its end.
// false at end of input or on a read error.
bool read_hidden_line(std::string &line);

}  // namespace zmr::platform
