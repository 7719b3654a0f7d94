// zmr-enumsrv: the simulated helper service. It answers device-state questions
// on its socket, owns the machine-wide device-list mutex and event, and
// empties the stored device list when a process that asked for it ends.
//
//   zmr-enumsrv [--socket NAME] [--mutex NAME] [--event NAME]
//       serve in the foreground, logging to standard error, until SIGTERM/SIGINT
//   zmr-enumsrv --service
//       what the service manager runs: detach, log to service/enumsrv.log of
//       the simulation folder, and exit 0 once the daemon serves (3: one runs
//       already; 1: it could not start, the log says why; 4: it could not
//       open its log, standard error says why; 5: it gave no word in time;
//       6: it ended without a word)
//
// The names default to the machine-wide ones the library uses; tests pass
// their own so that they never meet another daemon.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "log.h"
#include "server.h"
#include "service/service.h"
#include "service_files.h"
#include "sim_home.h"

namespace {

using namespace zmr::sim;
using namespace zmr::sim::enumsrv;

constexpr int kExitReady = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlreadyRunning = 3;
constexpr int kExitNoLog = 4;
constexpr int kExitNoWord = 5;
constexpr int kExitDied = 6;
// How long "--service" waits for the detached daemon to come up.
constexpr int kStartWaitMs = 10000;

void usage() {
    std::fprintf(stderr,
                 "usage: zmr-enumsrv [--socket NAME] [--mutex NAME] [--event NAME]\n"
                 "       zmr-enumsrv --service\n");
}

// The daemon's lock on its lock file: held for its whole life, released by
// the kernel whatever way it ends.
class ServiceLock {
public:
    ~ServiceLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // false with already_running when another daemon of this folder runs.
    bool take(const std::string &home, bool &already_running, std::string &error) {
        already_running = false;
        const std::string folder = service::service_folder(home);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
        fd_ = ::open(service::lock_path(home).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            error = "cannot open " + service::lock_path(home) + ": " + std::strerror(errno);
            return false;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd_, F_SETLK, &lock) != 0) {
            already_running = errno == EAGAIN || errno == EACCES;
            error = already_running ? "the helper service runs already" : std::string("cannot lock: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    void state(const char *word) {
        const std::string text = std::to_string(::getpid()) + " " + word + "\n";
        if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != ssize_t(text.size()))
            log_line(std::string("cannot note the state in the lock file: ") + std::strerror(errno));
    }

private:
    int fd_ = -1;
};

// Detaches into the background: the parent waits for the daemon's word on a
// pipe and exits with it; the daemon continues in a session of its own.
// Returns the pipe's writing end in the daemon.
int detach() {
    int verdict[2];
    if (::pipe2(verdict, O_CLOEXEC) != 0) {
        log_line(std::string("cannot detach: ") + std::strerror(errno));
        std::_Exit(kExitFailed);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        log_line(std::string("cannot detach: ") + std::strerror(errno));
        std::_Exit(kExitFailed);
    }
    if (pid > 0) {
        ::close(verdict[1]);
        pollfd p{verdict[0], POLLIN, 0};
        // The daemon logs why it fails; when it says nothing, neither does its log.
        unsigned char code = kExitNoWord;
        if (::poll(&p, 1, kStartWaitMs) == 1 && ::read(verdict[0], &code, 1) != 1) code = kExitDied;
        std::_Exit(code);
    }
    ::close(verdict[0]);
    ::setsid();
    return verdict[1];
}

void tell(int fd, int code) {
    if (fd < 0) return;
    const unsigned char c = static_cast<unsigned char>(code);
    (void)!::write(fd, &c, 1);
    ::close(fd);
}

// Log and standard streams of the service: the log file (owner-only), and no input.
bool redirect_to_log(const std::string &home) {
    const std::string folder = service::service_folder(home);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    const int log = ::open(service::log_path(home).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) return false;
    ::fchmod(log, 0600);
    ::dup2(null, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    ::close(null);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // Inherited descriptors would keep a caller's pipes open for our lifetime.
    ::close_range(3, ~0u, 0);
    bool service_mode = false;
    Names names{zmr::service::kPipeName, zmr::frame::kDeviceListMutexName, zmr::frame::kDeviceListEventName};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string *target = arg == "--socket" ? &names.socket : arg == "--mutex" ? &names.mutex
                              : arg == "--event" ? &names.event : nullptr;
        if (arg == "--service") {
            service_mode = true;
        } else if (target != nullptr && i + 1 < argc) {
            *target = argv[++i];
        } else {
            if (arg != "--help" && arg != "-h") std::fprintf(stderr, "zmr-enumsrv: unknown argument '%s'\n", arg.c_str());
            usage();
            return arg == "--help" || arg == "-h" ? 0 : kExitUsage;
        }
    }

    const std::string home = sim_home();
    if (home.empty()) {
        std::fprintf(stderr, "zmr-enumsrv: no simulation folder (set ZMR_SIM_HOME to a writable folder)\n");
        return service_mode ? kExitNoLog : kExitFailed;
    }
    int verdict = -1;
    if (service_mode) {
        if (!redirect_to_log(home)) {
            std::fprintf(stderr, "zmr-enumsrv: cannot open the log in %s\n", service::service_folder(home).c_str());
            return kExitNoLog;
        }
        verdict = detach();
    }

    // Stop signals arrive through a descriptor; they are blocked before any
    // thread starts, so every thread has them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(s, SIG_DFL);
        sigaddset(&stop_signals, s);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    const int stop_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);

    ServiceLock lock;
    bool already_running = false;
    std::string error;
    if (stop_fd < 0) {
        error = std::string("cannot watch for signals: ") + std::strerror(errno);
    } else if (lock.take(home, already_running, error)) {
        lock.state(service::kStarting);
        DeviceList list;
        const int listener = list.open(names, error) ? open_listener(names.socket, error) : -1;
        if (listener >= 0) {
            log_line("serving @" + names.socket + " for the simulation folder " + home);
            lock.state(service::kRunning);
            tell(verdict, kExitReady);
            serve(listener, stop_fd, list);
            lock.state(service::kStopping);
            ::close(listener);
            flush_refusals();
            log_line("stopped");
            return 0;
        }
    }
    log_line("cannot start: " + error);
    const int code = already_running ? kExitAlreadyRunning : kExitFailed;
    tell(verdict, code);
    return code;
}
