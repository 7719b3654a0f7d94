/*
 * Gives words for a Windows error code. A few codes share strerror text with the errno of the same
 * meaning. Any other code gets the system message with the number appended.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "error_text.h"

namespace zmr::platform {

std::string error_text(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return std::strerror(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::strerror(ENOSPC);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::strerror(EEXIST);
        case ERROR_DIRECTORY: return std::strerror(ENOTDIR);
        default: break;
    }
    char text[256] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                                   text, sizeof text, nullptr);
    // n is 0 when FormatMessageA fails, so s starts empty. Trailing line ends, dots and spaces are
    // then stripped.
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    // When nothing is left, "system error" stands in for the message, for example "system error
    // (system error 1234)".
    return (s.empty() ? std::string("system error") : s) + " (system error " + std::to_string(code) + ")";
}

}  // namespace zmr::platform
