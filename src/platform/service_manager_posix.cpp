// The service manager on Linux: systemd over D-Bus when systemd runs the
// machine, else the stand-in library libsvcmgr.so, linked like the device
// libraries, so that a test executable can define its calls.
#include "service_manager.h"

#include "service_manager_standin.h"
#ifdef ZMR_HAVE_SYSTEMD
#include "service_manager_systemd.h"
#endif

namespace zmr::platform {

#ifdef ZMR_HAVE_SYSTEMD
namespace sd = systemd;
#endif

// A handle of either manager.
struct ServiceManager {
    // When open returns a handle, exactly one of these pointers is set. The close functions test
    // each one.
    void *standin = nullptr;
#ifdef ZMR_HAVE_SYSTEMD
    sd::Manager *systemd = nullptr;
#endif
};
struct Service {
    void *standin = nullptr;
#ifdef ZMR_HAVE_SYSTEMD
    sd::Unit *systemd = nullptr;
#endif
};

ServiceManager *service_manager_open(uint32_t access, uint32_t &error) {
    error = 0;
    // Plain new, so an allocation failure throws rather than returning null.
    auto *m = new ServiceManager;
#ifdef ZMR_HAVE_SYSTEMD
    if (sd::runs_machine()) {
        m->systemd = sd::open_manager(access, error);
        if (m->systemd != nullptr) return m;
        delete m;
        return nullptr;
    }
#endif
    m->standin = SvcmOpenManager(access, &error);
    if (m->standin != nullptr) return m;
    delete m;
    return nullptr;
}

Service *service_open(ServiceManager *manager, const char *name, uint32_t access, uint32_t &error) {
    error = 0;
    auto *s = new Service;
#ifdef ZMR_HAVE_SYSTEMD
    // A service follows its manager's backend. manager must be non-null, since it is dereferenced
    // on both paths.
    if (manager->systemd != nullptr) {
        s->systemd = sd::open_unit(manager->systemd, name, access, error);
        if (s->systemd != nullptr) return s;
        delete s;
        return nullptr;
    }
#endif
    s->standin = SvcmOpenService(manager->standin, name, access, &error);
    if (s->standin != nullptr) return s;
    delete s;
    return nullptr;
}

bool service_query(Service *service, uint32_t &state, uint32_t &error) {
    error = 0;
#ifdef ZMR_HAVE_SYSTEMD
    // Query, start and stop dispatch the same way, and each expects a non-null service from
    // service_open.
    if (service->systemd != nullptr) return sd::query(service->systemd, state, error);
#endif
    return SvcmQueryStatus(service->standin, &state, &error) != 0;
}

bool service_start(Service *service, uint32_t &error) {
    error = 0;
#ifdef ZMR_HAVE_SYSTEMD
    if (service->systemd != nullptr) return sd::start(service->systemd, error);
#endif
    return SvcmStart(service->standin, &error) != 0;
}

bool service_stop(Service *service, uint32_t &error) {
    error = 0;
#ifdef ZMR_HAVE_SYSTEMD
    if (service->systemd != nullptr) return sd::stop(service->systemd, error);
#endif
    return SvcmStop(service->standin, &error) != 0;
}

void service_close(Service *service) {
    if (service == nullptr) return;
#ifdef ZMR_HAVE_SYSTEMD
    if (service->systemd != nullptr) sd::close_unit(service->systemd);
#endif
    // Whichever handle is set is released before the wrapper is deleted.
    if (service->standin != nullptr) SvcmCloseHandle(service->standin);
    delete service;
}

void service_manager_close(ServiceManager *manager) {
    if (manager == nullptr) return;
#ifdef ZMR_HAVE_SYSTEMD
    if (manager->systemd != nullptr) sd::close_manager(manager->systemd);
#endif
    // This matches service_close: the set handle is closed, then the wrapper is deleted.
    if (manager->standin != nullptr) SvcmCloseHandle(manager->standin);
    delete manager;
}

}  // namespace zmr::platform
