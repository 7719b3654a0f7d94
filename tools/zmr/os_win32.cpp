#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <iostream>

#include "os.h"
#include "platform/error_text.h"
#include "platform/owner_only.h"

namespace zmr::cli::os {
namespace {

std::string system_error_text(DWORD code) { return platform::error_text(code); }

}  // namespace

// A console, not merely a character device such as NUL.
bool is_terminal(Stream stream) {
    const DWORD which = stream == Stream::In ? STD_INPUT_HANDLE : stream == Stream::Out ? STD_OUTPUT_HANDLE
                                                                                      : STD_ERROR_HANDLE;
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

void binary_stdin() { _setmode(0, _O_BINARY); }

const char *service_not_installed_text() {
    return "the helper service is not installed (an administrator runs 'zmr-enumsrv --install')";
}
const char *service_access_denied_text() { return "access denied: starting or stopping the service takes an administrator"; }

void binary_stdout() { _setmode(1, _O_BINARY); }

FileKind file_kind(const std::string &path, std::string &reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return FileKind::Missing;
        reason = system_error_text(e);
        return FileKind::Other;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::Regular;
}

bool write_owner_only(const std::string &path, const void *bytes, size_t n, std::string &reason) {
    const platform::OwnerOnlySecurity security;
    if (security.descriptor() == nullptr) {
        reason = system_error_text(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    bool created = true;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        created = false;
        h = CreateFileA(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        reason = system_error_text(GetLastError());
        return false;
    }
    DWORD err = 0;
    // Tighten an existing file before anything secret is in it.
    if (!created && GetFileType(h) == FILE_TYPE_DISK &&
        (!SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, security.descriptor()) || !SetEndOfFile(h)))
        err = GetLastError();
    const auto *p = static_cast<const char *>(bytes);
    while (err == 0 && n > 0) {
        DWORD written = 0;
        const DWORD chunk = n > (1u << 20) ? (1u << 20) : DWORD(n);
        if (!WriteFile(h, p, chunk, &written, nullptr)) err = GetLastError();
        p += written;
        n -= written;
    }
    if (!CloseHandle(h) && err == 0) err = GetLastError();
    if (err != 0) {
        reason = system_error_text(err);
        if (created) DeleteFileA(path.c_str());
        return false;
    }
    return true;
}

// ---- hidden terminal input ----------------------------------------------------

namespace {

HANDLE g_input = nullptr;
DWORD g_saved_mode = 0;
volatile LONG g_hiding = 0;

// Ctrl+C and closing the window end the process: the echo comes back first.
BOOL WINAPI on_control(DWORD) {
    if (InterlockedCompareExchange(&g_hiding, 0, 0) != 0) SetConsoleMode(g_input, g_saved_mode);
    return FALSE;
}

}  // namespace

HiddenInput::HiddenInput() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || in == nullptr || !GetConsoleMode(in, &mode)) return;
    g_input = in;
    g_saved_mode = mode;
    SetConsoleCtrlHandler(on_control, TRUE);
    InterlockedExchange(&g_hiding, 1);
    if (!SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT))) {
        InterlockedExchange(&g_hiding, 0);
        SetConsoleCtrlHandler(on_control, FALSE);
        return;
    }
    active_ = true;
}

HiddenInput::~HiddenInput() {
    if (!active_) return;
    SetConsoleMode(g_input, g_saved_mode);
    InterlockedExchange(&g_hiding, 0);
    SetConsoleCtrlHandler(on_control, FALSE);
    std::cerr << '\n';  // the line end typed was not shown
}

bool run_shell_command(const std::string &command, int &stopped) {
    stopped = 0;
    return std::system(command.c_str()) == 0;
}

void end_by_signal(int signal) { std::_Exit(128 + signal); }

}  // namespace zmr::cli::os
