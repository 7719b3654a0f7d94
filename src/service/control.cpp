// Start, stop and query of the helper service through the service manager.
#include "frame/frame.h"
#include "platform/service_manager.h"
#include "service.h"

namespace zmr::service {
namespace {

namespace p = zmr::platform;

// Closes what the manager opened, on every way out.
struct ManagerGuard {
    // The manager handle, or null when the open failed; the destructor closes it only when it is
    // non-null, so a failed open needs no cleanup.
    p::ServiceManager *handle;
    ~ManagerGuard() {
        if (handle != nullptr) p::service_manager_close(handle);
    }
};
// Declared after the manager guard in with_service, so the service handle is closed before the
// manager that opened it, since destructors run in reverse order.
struct ServiceGuard {
    p::Service *handle;
    ~ServiceGuard() {
        if (handle != nullptr) p::service_close(handle);
    }
};

// Opens manager and service with the given rights and runs the operation on
// the service; a refused open is zmrERR_PERMISSION_DENIED with its error.
template <class Operation>
zmrStatus with_service(uint32_t *system_error, uint32_t manager_access, uint32_t service_access, Operation op) {
    uint32_t ignored = 0;
    // With a null system_error the code lands in a local instead, so every later step can write
    // the error without checking for null.
    uint32_t &recorded = system_error != nullptr ? *system_error : ignored;
    // Cleared first so a call that succeeds reports 0.
    recorded = 0;
    uint32_t error = 0;
    ManagerGuard manager{p::service_manager_open(manager_access, error)};
    if (manager.handle == nullptr) {
        recorded = error;
        return zmrERR_PERMISSION_DENIED;
    }
    // If this open fails, returning here still closes the manager through its guard.
    ServiceGuard service{p::service_open(manager.handle, kServiceName, service_access, error)};
    if (service.handle == nullptr) {
        recorded = error;
        return zmrERR_PERMISSION_DENIED;
    }
    // The operation gets the same reference, so its own system error reaches the caller too.
    return op(service.handle, recorded);
}

zmrStatus query(p::Service *s, uint32_t &recorded) {
    uint32_t state = 0, error = 0;
    if (!p::service_query(s, state, error)) {
        recorded = error;
        // Only a refused query counts as a permission error; every other failed query, like a
        // state other than running, is zmrERR_NO_SERVICE.
        return error == p::kErrorAccessDenied ? zmrERR_PERMISSION_DENIED : zmrERR_NO_SERVICE;
    }
    return state == p::kServiceRunning ? zmrOK : zmrERR_NO_SERVICE;
}

zmrStatus start(p::Service *s, uint32_t &recorded) {
    uint32_t error = 0;
    if (p::service_start(s, error)) return zmrOK;
    recorded = error;
    // A service that is already running counts as started, though its error code is still
    // recorded.
    return error == p::kErrorServiceAlreadyRunning ? zmrOK : zmrERR_NO_SERVICE;
}

zmrStatus stop(p::Service *s, uint32_t &recorded) {
    uint32_t error = 0;
    if (p::service_stop(s, error)) return zmrOK;
    recorded = error;
    if (error == p::kErrorAccessDenied) return zmrERR_PERMISSION_DENIED;
    // A service that was not running counts as stopped, with the error code still recorded.
    return error == p::kErrorServiceNotActive ? zmrOK : zmrERR_NO_SERVICE;
}

}  // namespace
}  // namespace zmr::service

using namespace zmr;

extern "C" ZMR_API zmrStatus zmrServiceQuery(uint32_t *system_error) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        // A query asks only for query rights; start and stop ask for all access.
        return service::with_service(system_error, platform::kManagerQueryAccess, platform::kServiceQueryStatus,
                                     service::query);
    });
}

extern "C" ZMR_API zmrStatus zmrServiceStart(uint32_t *system_error) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        return service::with_service(system_error, platform::kManagerAllAccess, platform::kServiceAllAccess,
                                     service::start);
    });
}

extern "C" ZMR_API zmrStatus zmrServiceStop(uint32_t *system_error) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        return service::with_service(system_error, platform::kManagerAllAccess, platform::kServiceAllAccess,
                                     service::stop);
    });
}
