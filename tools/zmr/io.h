// Bounded input and checked output for every zmr subcommand.
//
// Reading: whole files or standard input ("-"), never more than a cap the
// caller names, so that /dev/zero or a huge file cannot exhaust memory.
// Writing: standard output is checked once at the end of the run by main (a
// failed write is exit 1); files that may hold secrets are owner-only.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zmr::cli::io {

// The name under which an input is shown: "<stdin>" for "-".
std::string input_name(const std::string &path);

// Reads all of a regular file, or of standard input for "-", refusing more
// than max_bytes. On failure data is empty and reason says why in the user's
// words: "No such file or directory", "is a directory", "is not a regular
// file", "is larger than 4096 bytes", "read error: ...".
bool read_input(const std::string &path, size_t max_bytes, std::string &data, std::string &reason);

// Writes bytes to standard output as they are (std::cout may be used as well:
// both go through the same checked stream). False when the write failed.
bool write_stdout(std::string_view bytes);

// Flushes standard output and tells whether everything written to it arrived;
// reason names the failure. main calls it once, after the subcommand.
bool finish_stdout(std::string &reason);

// Writes bytes to path owner-only (see os::write_owner_only), or to standard
// output for "-". False with the reason.
bool write_private_file(const std::string &path, std::string_view bytes, std::string &reason);

// Whether standard output is a terminal: commands print "no devices" or an
// empty table's header only then, so that scripts see empty output.
bool stdout_is_terminal();

}  // namespace zmr::cli::io
