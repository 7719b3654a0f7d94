#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "os.h"
#include "platform/error_text.h"
#include "platform/owner_only.h"

namespace zmr::cli::os {

// zmr writes UTF-8: ConsoleText shows it on a console, and current tools read
// it from a pipe or file.
bool user_encoding_is_latin1() { return false; }
namespace {

std::string system_error_text(DWORD code) { return platform::error_text(code); }

// The standard stream's handle when it is a console, else nullptr.
HANDLE console_of(Stream stream) {
    if (!is_terminal(stream)) return nullptr;
    return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The length of text's start that ends with a whole UTF-8 sequence: a
// sequence cut by the end waits for the rest.
size_t whole_sequences(const char *text, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = uint8_t(text[n - back]);
        if ((b & 0xC0) == 0x80) continue;
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Writes UTF-8 to a console as UTF-16 through the console's own call, so that
// the console's code page does not matter (the C runtime would pass each byte
// through it). Unbuffered, as the C runtime's console streams, and locked: the
// progress line writes from a thread of its own.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

    // At the end, a cut sequence too (as a replacement character).
    bool finish() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return write_out(true);
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char *s, std::streamsize n) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.append(s, size_t(n));
        return write_out(false) ? n : 0;
    }

private:
    bool write_out(bool all) {
        const size_t whole = all ? pending_.size() : whole_sequences(pending_.data(), pending_.size());
        if (whole == 0) return true;
        const int wide_n = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(whole), nullptr, 0);
        std::wstring wide(size_t(wide_n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(whole), wide.data(), wide_n);
        pending_.erase(0, whole);
        for (size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            const auto chunk = DWORD(std::min<size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || written == 0) return false;
            at += written;
        }
        return true;
    }

    HANDLE console_;
    std::mutex mutex_;
    std::string pending_;  // a UTF-8 sequence that the next write completes
};

}  // namespace

struct ConsoleText::State {
    std::unique_ptr<ConsoleBuffer> out, err;
    std::streambuf *saved_out = nullptr, *saved_err = nullptr;
};

ConsoleText::ConsoleText() : state_(std::make_unique<State>()) {
    if (HANDLE h = console_of(Stream::Out)) {
        std::cout.flush();
        state_->out = std::make_unique<ConsoleBuffer>(h);
        state_->saved_out = std::cout.rdbuf(state_->out.get());
    }
    if (HANDLE h = console_of(Stream::Err)) {
        std::cerr.flush();
        state_->err = std::make_unique<ConsoleBuffer>(h);
        state_->saved_err = std::cerr.rdbuf(state_->err.get());
    }
}

ConsoleText::~ConsoleText() {
    if (state_->out) {
        state_->out->finish();
        std::cout.rdbuf(state_->saved_out);
    }
    if (state_->err) {
        state_->err->finish();
        std::cerr.rdbuf(state_->saved_err);
    }
}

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

bool make_private_folder(const std::string &path, std::string &reason) {
    const platform::OwnerOnlySecurity security;
    if (security.descriptor() == nullptr) {
        reason = system_error_text(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    if (CreateDirectoryA(path.c_str(), &attributes)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        reason = system_error_text(GetLastError());
        return false;
    }
    const DWORD kind = GetFileAttributesA(path.c_str());
    if (kind == INVALID_FILE_ATTRIBUTES || !(kind & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "is not a folder";
        return false;
    }
    if (!SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, security.descriptor())) {
        reason = system_error_text(GetLastError());
        return false;
    }
    return true;
}

// Access rights are not inspected here: a file under the user's profile is
// private to the user by the system's defaults.
bool is_owner_only(const std::string &path, std::string &reason) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        reason = system_error_text(GetLastError());
        return false;
    }
    return true;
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

namespace zmr::cli::os {

namespace {
std::function<void()> *interrupt_handler = nullptr;

// Runs on a thread of its own that the system starts.
BOOL WINAPI on_console_event(DWORD) {
    if (interrupt_handler != nullptr) (*interrupt_handler)();
    return TRUE;
}
}  // namespace

struct InterruptWatch::State {
    std::function<void()> handler;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
    state_->handler = std::move(on_interrupt);
    interrupt_handler = &state_->handler;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    interrupt_handler = nullptr;
}

std::string forwarding_page(const std::string &url) {
    return "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" + url +
           "\"><title>zmr ui</title><p>Opening the configuration page...</p>\n";
}

// The user's temporary folder is the user's own on Windows.
BrowserLaunch::BrowserLaunch(const std::string &url) {
    char base[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) return;
    char name[64];
    std::snprintf(name, sizeof name, "zmr-ui-%08lx%08lx", GetCurrentProcessId(), GetTickCount());
    const std::string folder = std::string(base) + name;
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return;
    folder_ = folder;
    const std::string page = forwarding_page(url);
    std::string reason;
    if (!write_owner_only(folder_ + "\\open.html", page.data(), page.size(), reason)) return;
    ShellExecuteA(nullptr, "open", (folder_ + "\\open.html").c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

BrowserLaunch::~BrowserLaunch() {
    if (folder_.empty()) return;
    DeleteFileA((folder_ + "\\open.html").c_str());
    RemoveDirectoryA(folder_.c_str());
}

}  // namespace zmr::cli::os
