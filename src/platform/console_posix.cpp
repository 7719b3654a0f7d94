/*
 * Answers isatty for the chosen standard descriptor. Reads a line from std::cin with ECHO cleared
 * and ECHONL set, so the typed line end still echoes. The saved attributes are restored before the
 * result is used.
 */
#include "console.h"

#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace zmr::platform {

bool is_terminal(StdStream stream) {
    const int fd = stream == StdStream::In ? STDIN_FILENO : stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

bool read_hidden_line(std::string &line) {
    termios saved{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // A trailing CR from a CRLF line end is dropped.
    if (ok && !line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

}  // namespace zmr::platform
