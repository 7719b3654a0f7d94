// The service manager on Linux is the stand-in library libsvcmgr.so, linked
// like the device libraries, so that a test executable can define its calls.
#include "service_manager.h"

#include "service_manager_standin.h"

namespace zmr::platform {

struct ServiceManager;
struct Service;

ServiceManager *service_manager_open(uint32_t access, uint32_t &error) {
    error = 0;
    return static_cast<ServiceManager *>(SvcmOpenManager(access, &error));
}

Service *service_open(ServiceManager *manager, const char *name, uint32_t access, uint32_t &error) {
    error = 0;
    return static_cast<Service *>(SvcmOpenService(manager, name, access, &error));
}

bool service_query(Service *service, uint32_t &state, uint32_t &error) {
    error = 0;
    return SvcmQueryStatus(service, &state, &error) != 0;
}

bool service_start(Service *service, uint32_t &error) {
    error = 0;
    return SvcmStart(service, &error) != 0;
}

bool service_stop(Service *service, uint32_t &error) {
    error = 0;
    return SvcmStop(service, &error) != 0;
}

void service_close(Service *service) { SvcmCloseHandle(service); }
void service_manager_close(ServiceManager *manager) { SvcmCloseHandle(manager); }

}  // namespace zmr::platform
