// The stand-in service manager: one service, ZmEnumSrv, whose program is the
// zmr-enumsrv built beside this library ($ORIGIN/../bin, as an installation
// lays them out; ZMR_SIM_ENUMSRV names another). Its state lives in the
// simulation folder; the running state is the daemon's lock on its lock file,
// so it follows the live process. Anyone may query; starting and stopping
// need the simulation folder's owner or root.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "service_files.h"
#include "platform/service_manager.h"
#include "platform/service_manager_standin.h"
#include "sim_home.h"

extern char **environ;

namespace zmr::sim::service {
namespace {

using namespace std::chrono_literals;

// Error numbers of the platform's service manager.
constexpr uint32_t kAccessDenied = zmrSERVICE_ERROR_ACCESS_DENIED;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kRequestTimeout = zmrSERVICE_ERROR_REQUEST_TIMEOUT;
constexpr uint32_t kAlreadyRunning = zmrSERVICE_ERROR_ALREADY_RUNNING;
constexpr uint32_t kNotInstalled = zmrSERVICE_ERROR_NOT_INSTALLED;
constexpr uint32_t kNotActive = zmrSERVICE_ERROR_NOT_ACTIVE;
constexpr uint32_t kNoThread = zmrSERVICE_ERROR_NO_THREAD;
constexpr uint32_t kServiceSpecific = zmrSERVICE_ERROR_SPECIFIC;
constexpr uint32_t kProcessAborted = zmrSERVICE_ERROR_PROCESS_ABORTED;
constexpr uint32_t kExceptionInManager = 1064;

constexpr uint32_t kStateStopped = platform::kServiceStopped, kStateStartPending = platform::kServiceStartPending,
                   kStateStopPending = platform::kServiceStopPending, kStateRunning = platform::kServiceRunning;

// Rights that only read; anything else needs the right to act on the service.
constexpr uint32_t kManagerReadRights = 0x80000000u | 0x1 | 0x4 | 0x10 | 0x20000;  // read, connect, enumerate, lock status, read control
constexpr uint32_t kServiceReadRights = 0x80000000u | 0x1 | 0x4 | 0x8 | 0x80 | 0x20000;  // read, config, status, dependents, interrogate, read control
constexpr uint32_t kServiceStart = 0x10;
constexpr uint32_t kServiceStop = 0x20;
constexpr uint32_t kServiceQuery = 0x4;
constexpr uint32_t kGenericAll = 0x10000000u;

constexpr const char *kServiceName = zmrSERVICE_NAME;
// The daemon confirms its start within its own bound; this is the outer one.
constexpr auto kStopWait = 10s;

// Exit codes of "zmr-enumsrv --service" (see sim/enumsrv/main.cpp).
constexpr int kDaemonReady = 0;
constexpr int kDaemonFailed = 1;  // it logged why
constexpr int kDaemonAlreadyRunning = 3;
constexpr int kDaemonNoWord = 5;

constexpr uint32_t kManagerMagic = 0x4D475253;  // "SRGM"
constexpr uint32_t kServiceMagic = 0x56435253;  // "SRCV"

struct Handle {
    uint32_t magic;
    uint32_t access;
    std::string home;
    std::string program;
};

Handle *as_handle(void *h, uint32_t magic) {
    auto *handle = static_cast<Handle *>(h);
    return handle != nullptr && handle->magic == magic ? handle : nullptr;
}

void set_error(uint32_t *error, uint32_t value) {
    if (error != nullptr) *error = value;
}

// The simulation folder's owner and root may act on the service.
bool may_control(const std::string &home) {
    if (::geteuid() == 0) return true;
    struct stat st {};
    return ::stat(home.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// The daemon program: ZMR_SIM_ENUMSRV, else zmr-enumsrv where the build tree
// (bin/ beside lib/) or an installation (the programs' folder) puts it.
std::string daemon_program() {
    if (const char *env = std::getenv("ZMR_SIM_ENUMSRV"); env != nullptr && *env != '\0') return env;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&SvcmOpenManager), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string lib = info.dli_fname;
    const size_t slash = lib.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : lib.substr(0, slash);
    for (const char *bin : {"../bin", ZMR_INSTALLED_BIN_FROM_LIBRARY}) {
        const std::string program = folder + "/" + std::string(bin) + "/zmr-enumsrv";
        if (::access(program.c_str(), X_OK) == 0) return program;
    }
    return {};
}

// Spawns "PROGRAM --service" and waits for its verdict: it detaches the daemon
// and exits once the daemon serves, or failed.
uint32_t start_daemon(const Handle &s) {
    const std::string folder = service_folder(s.home);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return errno == EACCES ? kAccessDenied : kNoThread;

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return kNoThread;
    // Signal masks and ignored signals survive exec; the daemon starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = s.program;
    std::string flag = "--service";
    char *argv[] = {program.data(), flag.data(), nullptr};
    // A service does not inherit its starter's preloaded libraries: a sanitizer
    // runtime preloaded into an interpreter would clash with the daemon's own.
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, env.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return rc == ENOENT ? kNotInstalled : rc == EACCES ? kAccessDenied : kNoThread;

    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        // Children reaped behind our back (SIGCHLD ignored): judge by the lock.
        Holder h;
        return lock_holder(s.home, h) && h.running ? 0 : kProcessAborted;
    }
    if (!WIFEXITED(status)) return kProcessAborted;
    // 1066 only when the daemon logged its reason: "its log says why".
    switch (WEXITSTATUS(status)) {
        case kDaemonReady: return 0;
        case kDaemonFailed: return kServiceSpecific;
        case kDaemonAlreadyRunning: return kAlreadyRunning;
        case kDaemonNoWord: return kRequestTimeout;
        default: return kProcessAborted;
    }
}

uint32_t stop_daemon(const Handle &s) {
    Holder h;
    if (!lock_holder(s.home, h)) return kAccessDenied;
    if (!h.running) return kNotActive;
    if (h.pid == 0) return kAccessDenied;  // out of reach in another pid namespace
    if (::kill(h.pid, SIGTERM) != 0) return errno == ESRCH ? kNotActive : kAccessDenied;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!lock_holder(s.home, h) || !h.running) return 0;
        std::this_thread::sleep_for(10ms);
    }
    return kRequestTimeout;
}

// Runs op (giving 0 or an error number) on a service handle opened with one
// of the rights; the manager's result convention: non-zero for success.
template <class Op>
int32_t on_service(void *service, uint32_t *error, uint32_t rights, Op op) {
    try {
        set_error(error, 0);
        const Handle *s = as_handle(service, kServiceMagic);
        uint32_t e = s == nullptr ? kInvalidHandle : (s->access & (rights | kGenericAll)) == 0 ? kAccessDenied : 0;
        if (e == 0) e = op(*s);
        set_error(error, e);
        return e == 0 ? 1 : 0;
    } catch (...) {
        set_error(error, kExceptionInManager);
        return 0;
    }
}

}  // namespace
}  // namespace zmr::sim::service

using namespace zmr::sim;
using namespace zmr::sim::service;

extern "C" ZMR_SIM_EXPORT void *SvcmOpenManager(uint32_t access, uint32_t *error) {
    try {
        set_error(error, 0);
        const std::string home = sim_home();
        if (home.empty() || ((access & ~kManagerReadRights) != 0 && !may_control(home))) {
            set_error(error, kAccessDenied);
            return nullptr;
        }
        return new Handle{kManagerMagic, access, home, {}};
    } catch (...) {
        set_error(error, kAccessDenied);
        return nullptr;
    }
}

extern "C" ZMR_SIM_EXPORT void *SvcmOpenService(void *manager, const char *name, uint32_t access, uint32_t *error) {
    try {
        set_error(error, 0);
        const Handle *m = as_handle(manager, kManagerMagic);
        if (m == nullptr) {
            set_error(error, kInvalidHandle);
            return nullptr;
        }
        std::string program = daemon_program();
        if (name == nullptr || ::strcasecmp(name, kServiceName) != 0 || program.empty() ||
            ::access(program.c_str(), X_OK) != 0) {
            set_error(error, kNotInstalled);
            return nullptr;
        }
        if ((access & ~kServiceReadRights) != 0 && !may_control(m->home)) {
            set_error(error, kAccessDenied);
            return nullptr;
        }
        return new Handle{kServiceMagic, access, m->home, std::move(program)};
    } catch (...) {
        set_error(error, kAccessDenied);
        return nullptr;
    }
}

extern "C" ZMR_SIM_EXPORT int32_t SvcmQueryStatus(void *service, uint32_t *state, uint32_t *error) {
    if (state == nullptr) {
        set_error(error, kInvalidHandle);
        return 0;
    }
    return on_service(service, error, kServiceQuery | 0x80000000u, [state](const Handle &s) {
        Holder h;
        if (!lock_holder(s.home, h)) return kAccessDenied;
        if (!h.running) {
            *state = kStateStopped;
        } else {
            const std::string word = lock_state(s.home);
            *state = word == kRunning ? kStateRunning : word == kStopping ? kStateStopPending : kStateStartPending;
        }
        return uint32_t(0);
    });
}

extern "C" ZMR_SIM_EXPORT int32_t SvcmStart(void *service, uint32_t *error) {
    return on_service(service, error, kServiceStart, [](const Handle &s) {
        Holder h;
        if (lock_holder(s.home, h) && h.running) return kAlreadyRunning;
        return start_daemon(s);
    });
}

extern "C" ZMR_SIM_EXPORT int32_t SvcmStop(void *service, uint32_t *error) {
    return on_service(service, error, kServiceStop, [](const Handle &s) { return stop_daemon(s); });
}

extern "C" ZMR_SIM_EXPORT void SvcmCloseHandle(void *handle) {
    auto *h = static_cast<Handle *>(handle);
    if (h == nullptr || (h->magic != kManagerMagic && h->magic != kServiceMagic)) return;
    h->magic = 0;
    delete h;
}
