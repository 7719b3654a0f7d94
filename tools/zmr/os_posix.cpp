/*
 * POSIX side of the os services. File checks and owner-only writes use stat, open and chmod on the
 * path or descriptor. Hidden input switches termios settings and installs handlers for ending and
 * stopping signals; those handlers read the file-scope copies of the saved and hidden settings, so
 * the copies are written before the handlers go in. InterruptWatch blocks SIGINT and SIGTERM and
 * takes them on one thread through sigwait. BrowserLaunch writes a forwarding page into a mkdtemp
 * folder and hands it to xdg-open.
 */
#include "os.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace zmr::cli::os {

bool user_encoding_is_latin1() {
    // Computed once and cached. With setlocale "" the environment's locale decides: a codeset
    // "UTF-8" gives false, "ISO-8859-15" gives true. A locale that cannot be set gives false.
    static const bool latin1 = [] {
        // Only asked, then put back: everything else in zmr runs in the C locale.
        if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
        const std::string codeset = nl_langinfo(CODESET);
        std::setlocale(LC_CTYPE, "C");
        return codeset == "ISO-8859-1" || codeset == "ISO-8859-15";
    }();
    return latin1;
}

struct ConsoleText::State {};
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

bool is_terminal(Stream stream) {
    const int fd = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

void binary_stdin() {}

const char *service_not_installed_text() { return "the helper service is not installed (zmr-enumsrv is missing)"; }
const char *service_access_denied_text() {
    return "access denied: only the owner of the simulation folder or root may start or stop the service";
}

void binary_stdout() {}

FileKind file_kind(const std::string &path, std::string &reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return FileKind::Missing;
        reason = std::strerror(errno);
        return FileKind::Other;
    }
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

namespace {

// Loops over partial writes: for n = 10, a write of 4 leaves 6 for the next turn. EINTR is
// retried. A zero-byte write sets EIO so that the caller's strerror has text.
bool write_all(int fd, const void *bytes, size_t n) {
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

bool make_private_folder(const std::string &path, std::string &reason) {
    // EEXIST is accepted so that an existing folder is checked and tightened below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat, not stat: a symbolic link at path is refused as "is not a folder" rather than
    // followed.
    if (::lstat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = "is not a folder";
        return false;
    }
    // Only when group or other bits are set: 0755 & 077 = 055, so chmod to 0700. A 0700 folder is
    // left untouched.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool is_owner_only(const std::string &path, std::string &reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Compared with the effective user, the one whose files this process creates.
    if (st.st_uid != ::geteuid()) {
        reason = "belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        // The permission bits including setuid and sticky, as four octal digits: 0644 gives "mode
        // 0644".
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        reason = std::string("may be read by others (mode ") + mode + "; run chmod 600 on it)";
        return false;
    }
    return true;
}

bool write_owner_only(const std::string &path, const void *bytes, size_t n, std::string &reason) {
    bool created = true;
    // O_EXCL tells a new file apart, so that only a file made here is removed on failure. O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    int err = 0;
    // A device or pipe is neither tightened nor truncated. For a regular file, & 0700 keeps only
    // the owner's bits.
    if (!created) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else if (S_ISREG(st.st_mode)) {
            // Tighten before anything secret is in the file.
            if (((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) || ::ftruncate(fd, 0) != 0)
                err = errno;
        }
    }
    if (err == 0 && !write_all(fd, bytes, n)) err = errno;
    // The descriptor is always closed; a close error counts only when nothing failed before, so
    // the first error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        reason = std::strerror(err);
        // An existing file is left in place, already truncated.
        if (created) ::unlink(path.c_str());
        return false;
    }
    return true;
}

// ---- hidden terminal input ----------------------------------------------------

namespace {

// What the signal handlers need; written before they are installed.
termios g_saved{};
// The saved settings with ECHO off and ECHONL on, so the Enter key still moves to a new line.
termios g_hidden{};
// Tells the handlers whether the terminal must be touched at all.
volatile sig_atomic_t g_hiding = 0;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Indexed by signal number, so each of the seven signals keeps its own previous action.
struct sigaction g_previous[NSIG];

// Restores the echo, then raises the signal again under its default action, unblocked since a
// handler runs with its own signal blocked. An ending signal ends the process inside raise. A stop
// signal returns after SIGCONT; the handler is then put back and hidden input resumes. errno is
// saved because the interrupted code may read it.
void on_signal(int sig) {
    const int saved_errno = errno;
    if (g_hiding) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    // Let the signal do what it would have done, now that the echo is back.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine {};
    ::sigaction(sig, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    // Only a stop signal comes back here, after the process continued.
    ::sigaction(sig, &mine, nullptr);
    if (g_hiding) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_hidden);
    errno = saved_errno;
}

void install_handlers() {
    struct sigaction act {};
    act.sa_handler = on_signal;
    sigemptyset(&act.sa_mask);
    // SA_RESTART lets a read of hidden input go on after a stop and continue.
    act.sa_flags = SA_RESTART;
    for (int sig : kEndSignals) ::sigaction(sig, &act, &g_previous[sig]);
    for (int sig : kStopSignals) ::sigaction(sig, &act, &g_previous[sig]);
}

void remove_handlers() {
    for (int sig : kEndSignals) ::sigaction(sig, &g_previous[sig], nullptr);
    for (int sig : kStopSignals) ::sigaction(sig, &g_previous[sig], nullptr);
}

}  // namespace

HiddenInput::HiddenInput() {
    // Fails when stdin is no terminal; the guard then stays inactive.
    if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    g_hidden = g_saved;
    g_hidden.c_lflag &= tcflag_t(~ECHO);
    g_hidden.c_lflag |= ECHONL;
    install_handlers();
    // Set after the handlers are in and before the switch, so a signal during or after tcsetattr
    // restores the saved settings.
    g_hiding = 1;
    // TCSANOW: input typed ahead of the prompt stays.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_hidden) != 0) {
        g_hiding = 0;
        remove_handlers();
        return;
    }
    active_ = true;
}

HiddenInput::~HiddenInput() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_hiding = 0;
    remove_handlers();
}

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void note_stop_signal(int signal) { g_stop_signal = signal; }

}  // namespace

bool run_shell_command(const std::string &command, int &stopped) {
    // std::system itself ignores SIGINT and SIGQUIT in this process while the command runs. SIGHUP
    // and SIGTERM are only noted here and reset afterwards.
    constexpr int kStopSignals[] = {SIGHUP, SIGTERM};
    struct sigaction noting {}, saved[2];
    noting.sa_handler = note_stop_signal;
    sigemptyset(&noting.sa_mask);
    g_stop_signal = 0;
    // A caught signal is back at its default in the command, which it ends.
    for (int i = 0; i < 2; ++i) ::sigaction(kStopSignals[i], &noting, &saved[i]);
    const int status = std::system(command.c_str());
    for (int i = 0; i < 2; ++i) ::sigaction(kStopSignals[i], &saved[i], nullptr);
    // The last of the two that arrived, or 0.
    stopped = g_stop_signal;
    return status == 0;
}

void end_by_signal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Reached only when the default action does not end the process; the shell's convention
    // applies, e.g. SIGTERM 15 gives 143.
    std::_Exit(128 + signal);
}

}  // namespace zmr::cli::os

namespace zmr::cli::os {

struct InterruptWatch::State {
    sigset_t signals{}, previous{};
    std::thread thread;
    std::atomic<bool> done{false};
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
    State &s = *state_;
    sigemptyset(&s.signals);
    sigaddset(&s.signals, SIGINT);
    sigaddset(&s.signals, SIGTERM);
    // Blocked here, so in every thread started from now on: only the watch
    // thread takes them, where any call is safe.
    pthread_sigmask(SIG_BLOCK, &s.signals, &s.previous);
    // The first signal calls on_interrupt and ends the thread. The destructor sets done before its
    // SIGTERM, so that wake-up returns without calling it. The thread holds a reference to the
    // heap State, which outlives it because the destructor joins first.
    s.thread = std::thread([&s, on_interrupt = std::move(on_interrupt)] {
        int signal = 0;
        while (sigwait(&s.signals, &signal) == 0 && !s.done.load()) {
            on_interrupt();
            return;
        }
    });
}

InterruptWatch::~InterruptWatch() {
    State &s = *state_;
    s.done = true;
    pthread_kill(s.thread.native_handle(), SIGTERM);
    s.thread.join();
    // Only after the join, so a signal still pending goes to the thread and not to the default
    // action.
    pthread_sigmask(SIG_SETMASK, &s.previous, nullptr);
}

std::string forwarding_page(const std::string &url) {
    // A refresh with zero delay sends the browser on to url at once.
    return "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" + url +
           "\"><title>zmr ui</title><p>Opening the configuration page...</p>\n";
}

BrowserLaunch::BrowserLaunch(const std::string &url) {
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    // Without a display folder_ stays empty, so the destructor has nothing to remove.
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zmr-ui-XXXXXX";
    // mkdtemp replaces XXXXXX in place, so pattern becomes the folder's name.
    if (::mkdtemp(pattern.data()) == nullptr) return;  // mode 0700
    folder_ = pattern;
    const std::string file = folder_ + "/open.html";
    const std::string page = forwarding_page(url);
    std::string reason;
    // folder_ is already set, so the destructor still removes the folder.
    if (!write_owner_only(file, page.data(), page.size(), reason)) return;
    char opener[] = "xdg-open";
    std::string target = file;
    // posix_spawnp takes non-const char pointers, hence the writable copies.
    char *argv[] = {opener, target.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener's own chatter stays off our terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Not waited for: some openers stay until the browser ends.
    posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
}

// The file goes first, since rmdir only removes an empty folder.
BrowserLaunch::~BrowserLaunch() {
    if (folder_.empty()) return;
    ::unlink((folder_ + "/open.html").c_str());
    ::rmdir(folder_.c_str());
}

}  // namespace zmr::cli::os
