// zmr-enumsrv.exe: the simulated helper service on Windows. It answers
// device-state questions on its named pipe, owns the machine-wide device-list
// mutex and event, and empties the stored device list when a process that
// asked for it ends.
//
//   zmr-enumsrv [--pipe NAME] [--mutex NAME] [--event NAME] [--sim-home DIR]
//       serve in the foreground, logging to standard error, until Ctrl+C
//   zmr-enumsrv --install [--sim-home DIR]
//       register the service ZmEnumSrv (started on demand, as the system);
//       it uses DIR, else the installing user's simulation folder
//   zmr-enumsrv --uninstall
//       remove the service
//   zmr-enumsrv --service [--sim-home DIR]
//       what the service control manager runs; logs to service\enumsrv.log
//       of the simulation folder
//
// --socket is another name for --pipe, as on Linux.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error_text.h"
#include "frame/frame.h"
#include "log.h"
#include "server.h"
#include "service/service.h"
#include "sim_files.h"
#include "sim_home.h"

namespace {

using namespace zmr::sim;
using namespace zmr::sim::enumsrv;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char *kDisplayName = "zmrlib helper service (simulated)";

struct Options {
    Names names{zmr::service::kPipeName, zmr::frame::kDeviceListMutexName, zmr::frame::kDeviceListEventName};
    std::string sim_home;
    enum class Mode { Foreground, Install, Uninstall, Service } mode = Mode::Foreground;
};

void usage() {
    std::fprintf(stderr,
                 "usage: zmr-enumsrv [--pipe NAME] [--mutex NAME] [--event NAME] [--sim-home DIR]\n"
                 "       zmr-enumsrv --install [--sim-home DIR]\n"
                 "       zmr-enumsrv --uninstall\n"
                 "       zmr-enumsrv --service [--sim-home DIR]\n");
}

// The device libraries loaded into this process read the folder from the
// environment, as the library's callers' do.
bool use_sim_home(const std::string &folder) {
    return SetEnvironmentVariableA("ZMR_SIM_HOME", folder.c_str()) && _putenv_s("ZMR_SIM_HOME", folder.c_str()) == 0;
}

struct ServiceHandle {
    SC_HANDLE h;
    ~ServiceHandle() {
        if (h != nullptr) CloseServiceHandle(h);
    }
};

int install(const Options &options) {
    // The service starts elsewhere: the folder is made absolute, drive included.
    const std::string given = options.sim_home.empty() ? sim_home() : options.sim_home;
    char full[MAX_PATH] = "";
    const DWORD length = given.empty() ? 0 : GetFullPathNameA(given.c_str(), sizeof full, full, nullptr);
    const std::string home = length > 0 && length < sizeof full ? std::string(full, length) : std::string();
    // A quote would end the folder's argument early; Windows names never hold one.
    if (home.empty() || home.find('"') != std::string::npos) {
        std::fprintf(stderr, "zmr-enumsrv: no usable simulation folder (give --sim-home DIR)\n");
        return kExitFailed;
    }
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (n == 0 || n == sizeof exe) {
        std::fprintf(stderr, "zmr-enumsrv: cannot find my own program file\n");
        return kExitFailed;
    }
    std::string command = "\"";
    command.append(exe).append("\" --service --sim-home \"").append(home).append("\"");
    ServiceHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE)};
    if (manager.h == nullptr) {
        std::fprintf(stderr, "zmr-enumsrv: cannot open the service control manager: %s\n",
                     zmr::platform::error_text(GetLastError()).c_str());
        return kExitFailed;
    }
    ServiceHandle service{CreateServiceA(manager.h, zmr::service::kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)};
    if (service.h == nullptr && GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installed before: point it at this program and folder.
        service.h = OpenServiceA(manager.h, zmr::service::kServiceName, SERVICE_CHANGE_CONFIG);
        if (service.h != nullptr &&
            !ChangeServiceConfigA(service.h, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, kDisplayName)) {
            CloseServiceHandle(service.h);
            service.h = nullptr;
        }
    }
    if (service.h == nullptr) {
        std::fprintf(stderr, "zmr-enumsrv: cannot install the service %s: %s\n", zmr::service::kServiceName,
                     zmr::platform::error_text(GetLastError()).c_str());
        return kExitFailed;
    }
    std::printf("installed the service %s for the simulation folder %s\n", zmr::service::kServiceName, home.c_str());
    return kExitOk;
}

int uninstall() {
    ServiceHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)};
    ServiceHandle service{manager.h != nullptr ? OpenServiceA(manager.h, zmr::service::kServiceName, DELETE) : nullptr};
    if (service.h == nullptr || !DeleteService(service.h)) {
        std::fprintf(stderr, "zmr-enumsrv: cannot remove the service %s: %s\n", zmr::service::kServiceName,
                     zmr::platform::error_text(GetLastError()).c_str());
        return kExitFailed;
    }
    std::printf("removed the service %s\n", zmr::service::kServiceName);
    return kExitOk;
}

// Serves until stop is set; false with error when it could not start.
bool run(const Names &names, HANDLE stop, const std::function<void()> &ready, std::string &error) {
    DeviceList list;
    if (!list.open(names, error)) return false;
    if (!serve_pipe(names.socket, stop, list, ready, error)) return false;
    flush_refusals();
    log_line("stopped");
    return true;
}

// ---- As a service --------------------------------------------------------------

Options g_options;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_stop = nullptr;

void report(DWORD state, DWORD exit_code = NO_ERROR) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exit_code == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exit_code;
    status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 10000 : 0;
    SetServiceStatus(g_status_handle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void *, void *) {
    switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            report(SERVICE_STOP_PENDING);
            log_line("stopping at the service control manager's request");
            SetEvent(g_stop);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The service's log, in an owner-only folder as on Linux.
void log_to_file() {
    const std::string folder = sim_home() + "\\service";
    if (!make_directory(folder)) return;
    std::FILE *f = std::fopen((folder + "\\enumsrv.log").c_str(), "a");
    if (f != nullptr) log_to(f);
}

void WINAPI service_main(DWORD, LPSTR *) {
    g_status_handle = RegisterServiceCtrlHandlerExA(zmr::service::kServiceName, control, nullptr);
    if (g_status_handle == nullptr) return;
    report(SERVICE_START_PENDING);
    log_to_file();
    std::string error;
    const bool ok = run(g_options.names, g_stop, [] { report(SERVICE_RUNNING); }, error);
    if (!ok) log_line("cannot start: " + error);
    report(SERVICE_STOPPED, ok ? NO_ERROR : kExitFailed);
}

// ---- In the foreground ---------------------------------------------------------

BOOL WINAPI on_console_event(DWORD) {
    SetEvent(g_stop);
    return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
    Options &o = g_options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string *target = arg == "--pipe" || arg == "--socket" ? &o.names.socket
                              : arg == "--mutex"                   ? &o.names.mutex
                              : arg == "--event"                   ? &o.names.event
                              : arg == "--sim-home"                ? &o.sim_home
                                                                   : nullptr;
        if (arg == "--install") {
            o.mode = Options::Mode::Install;
        } else if (arg == "--uninstall") {
            o.mode = Options::Mode::Uninstall;
        } else if (arg == "--service") {
            o.mode = Options::Mode::Service;
        } else if (target != nullptr && i + 1 < argc) {
            *target = argv[++i];
        } else {
            if (arg != "--help" && arg != "-h") std::fprintf(stderr, "zmr-enumsrv: unknown argument '%s'\n", arg.c_str());
            usage();
            return arg == "--help" || arg == "-h" ? kExitOk : kExitUsage;
        }
    }
    if (o.mode == Options::Mode::Install) return install(o);
    if (o.mode == Options::Mode::Uninstall) return uninstall();

    if (!o.sim_home.empty() && !use_sim_home(o.sim_home)) {
        std::fprintf(stderr, "zmr-enumsrv: cannot use the simulation folder %s\n", o.sim_home.c_str());
        return kExitFailed;
    }
    if (sim_home().empty()) {
        std::fprintf(stderr, "zmr-enumsrv: no simulation folder (set ZMR_SIM_HOME to a writable folder)\n");
        return kExitFailed;
    }
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_stop == nullptr) return kExitFailed;

    if (o.mode == Options::Mode::Service) {
        char name[64];
        std::snprintf(name, sizeof name, "%s", zmr::service::kServiceName);
        const SERVICE_TABLE_ENTRYA table[] = {{name, service_main}, {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherA(table)) {
            std::fprintf(stderr, "zmr-enumsrv: --service is for the service control manager: %s\n",
                         zmr::platform::error_text(GetLastError()).c_str());
            return kExitFailed;
        }
        return kExitOk;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
    std::string error;
    if (!run(o.names, g_stop, [] {}, error)) {
        log_line("cannot start: " + error);
        return kExitFailed;
    }
    return kExitOk;
}
