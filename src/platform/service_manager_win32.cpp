// The service manager on Windows: the service control manager itself. Handles
// are SC_HANDLEs; every failure carries GetLastError.
#include <windows.h>

#include "service_manager.h"

namespace zmr::platform {

struct ServiceManager;
struct Service;

namespace {

// ServiceManager and Service are never defined here. Each pointer is the SC_HANDLE itself, cast
// back and forth.
SC_HANDLE sc(void *handle) { return static_cast<SC_HANDLE>(handle); }

}  // namespace

ServiceManager *service_manager_open(uint32_t access, uint32_t &error) {
    error = 0;
    SC_HANDLE h = OpenSCManagerA(nullptr, nullptr, access);
    if (h == nullptr) error = GetLastError();
    // On failure this is null, with GetLastError in error.
    return reinterpret_cast<ServiceManager *>(h);
}

Service *service_open(ServiceManager *manager, const char *name, uint32_t access, uint32_t &error) {
    error = 0;
    SC_HANDLE h = OpenServiceA(sc(manager), name, access);
    if (h == nullptr) error = GetLastError();
    return reinterpret_cast<Service *>(h);
}

bool service_query(Service *service, uint32_t &state, uint32_t &error) {
    error = 0;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(sc(service), &status)) {
        error = GetLastError();
        return false;
    }
    // dwCurrentState uses the same values as the kService state constants.
    state = status.dwCurrentState;
    return true;
}

bool service_start(Service *service, uint32_t &error) {
    error = 0;
    // The service is started with no arguments.
    if (StartServiceA(sc(service), 0, nullptr)) return true;
    error = GetLastError();
    return false;
}

bool service_stop(Service *service, uint32_t &error) {
    error = 0;
    SERVICE_STATUS status{};
    // The status written by ControlService is discarded. Success means the stop control was
    // accepted, not that the service has stopped.
    if (ControlService(sc(service), SERVICE_CONTROL_STOP, &status)) return true;
    error = GetLastError();
    return false;
}

void service_close(Service *service) {
    // A null handle is skipped, so closing after a failed open is harmless.
    if (service != nullptr) CloseServiceHandle(sc(service));
}

void service_manager_close(ServiceManager *manager) {
    if (manager != nullptr) CloseServiceHandle(sc(manager));
}

}  // namespace zmr::platform
