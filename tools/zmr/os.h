// The few operating-system services the zmr command needs beyond standard C++:
// terminals, file kinds, owner-only files. The only tool code that includes
// an operating-system header is its implementation (os_posix.cpp, os_win32.cpp;
// sha256_cng.cpp for the hash on Windows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Whether the user's locale writes text in ISO-8859-1 (or -15) rather than
// UTF-8, which zmr writes otherwise.
bool user_encoding_is_latin1();

// While it lives, a console shows the UTF-8 that zmr writes through std::cout
// (io::write_stdout too) and std::cerr as the characters it means, whatever
// its code page. On Windows, a stream that goes to a console is written as
// UTF-16 through the console's own calls; redirected output stays UTF-8
// bytes. Elsewhere nothing to do: a terminal gets text in its encoding
// (user_encoding_is_latin1).
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText &) = delete;
    ConsoleText &operator=(const ConsoleText &) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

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

// Creates a folder that only the owner may enter (mode 0700); an existing
// folder is tightened to that. False with the reason.
bool make_private_folder(const std::string &path, std::string &reason);

// Whether a file is the user's own and nobody else may read or change it (as
// ssh demands of a private key). False with the reason in the user's words.
bool is_owner_only(const std::string &path, std::string &reason);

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

// Calls on_interrupt once, on another thread, when the user interrupts the
// program (Ctrl-C) or it is asked to end (SIGTERM, a console close), while the
// watch lives; the program then ends its work itself. Threads started while it
// lives leave those signals to it.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens url in the user's browser when there is a display, without putting it
// on any command line (it holds the page's token): the browser gets an
// owner-only file in a private folder that forwards to url, removed when the
// launch ends. Does nothing without a display or browser opener.
class BrowserLaunch {
public:
    explicit BrowserLaunch(const std::string &url);
    ~BrowserLaunch();
    BrowserLaunch(const BrowserLaunch &) = delete;
    BrowserLaunch &operator=(const BrowserLaunch &) = delete;

private:
    std::string folder_;
};

// The forwarding page BrowserLaunch writes.
std::string forwarding_page(const std::string &url);

}  // namespace zmr::cli::os
