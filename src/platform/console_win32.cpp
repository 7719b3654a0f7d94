/*
 * Console access for Windows: a stream is a terminal only when its handle is a character device
 * that also accepts GetConsoleMode. Hidden input clears ENABLE_ECHO_INPUT on a console input
 * handle and restores the saved mode after the read.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <iostream>

#include "console.h"

namespace zmr::platform {

// A console, not merely a character device such as NUL.
bool is_terminal(StdStream stream) {
    const DWORD which = stream == StdStream::In    ? STD_INPUT_HANDLE
                        : stream == StdStream::Out ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Switches descriptor 0 to binary mode, so CRLF is not translated on read.
void set_binary_input() { _setmode(0, _O_BINARY); }

bool read_hidden_line(std::string &line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // When input is a pipe or a file, the mode stays as it is and no newline is printed.
    const bool console = in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &saved) != FALSE;
    if (console) SetConsoleMode(in, saved & ~DWORD(ENABLE_ECHO_INPUT));
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (console) {
        SetConsoleMode(in, saved);
        std::cerr << '\n';  // the line end the user typed was not shown
    }
    // A trailing CR from a CRLF line end is dropped.
    if (ok && !line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

}  // namespace zmr::platform
