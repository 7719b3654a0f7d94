// The few operating-system services the zmr command needs beyond standard C++:
// terminals, file kinds, owner-only files. The only tool code that includes
// an operating-system header is its implementation (os_posix.cpp, os_win32.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zmr::cli::os {

enum class Stream { In, Out, Err };

// Whether the standard stream is connected to a terminal.
bool is_terminal(Stream stream);

// Reads standard input byte for byte, without the line-end translation of a
// text stream (Windows); elsewhere nothing to do.
void binary_stdin();
// The same for standard output, before bytes that must arrive unchanged.
void binary_stdout();

// How the helper service is installed and who may start or stop it, in words
// for the service errors 1060 (not installed) and 5 (access denied).
const char *service_not_installed_text();
const char *service_access_denied_text();

// What a path names, following symbolic links.
enum class FileKind { Missing, Regular, Directory, Other };
// Kind of path; on an error other than "does not exist" returns Other with
// errno's text in reason.
FileKind file_kind(const std::string &path, std::string &reason);

// Writes bytes to path so that only the owner may read them: a new file is
// created with mode 0600; an existing regular file loses its group and other
// permissions before it is truncated and written (refused when that is not
// possible); a device or pipe is written as it is. False with errno's text.
bool write_owner_only(const std::string &path, const void *bytes, size_t n, std::string &reason);

// Runs a command line through the shell and waits for it; true when it ended
// with exit code 0. A hangup or termination signal that arrives meanwhile does
// not end this process at once (an interrupt or quit goes to the command
// alone): stopped then names it, else 0, so that the caller can clean up and
// end with end_by_signal(stopped).
bool run_shell_command(const std::string &command, int &stopped);
// Ends the process by the signal's default action.
[[noreturn]] void end_by_signal(int signal);

// Switches the terminal on standard input to hidden input (no echo, line
// feeds still echoed) until the guard ends. The saved settings come back on
// every way out: the guard's end, and a signal that ends or stops the process
// (hidden input resumes after a stop). Does nothing when stdin is no terminal.
class HiddenInput {
public:
    HiddenInput();
    ~HiddenInput();
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

private:
    bool active_ = false;
};

}  // namespace zmr::cli::os
