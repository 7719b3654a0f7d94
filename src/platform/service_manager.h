// The machine's service manager, as far as the helper-service control needs
// it: open the manager and one service with given access rights, ask whether
// the service runs, start it, ask it to stop. Every failure carries the
// platform's error number (kError... below, or any other the platform gives).
#pragma once
#include <cstdint>

#include "zmrlib.h"

namespace zmr::platform {

struct ServiceManager;
struct Service;

// Error numbers the callers tell apart; the library passes them on.
inline constexpr uint32_t kErrorAccessDenied = zmrSERVICE_ERROR_ACCESS_DENIED;
inline constexpr uint32_t kErrorServiceRequestTimeout = zmrSERVICE_ERROR_REQUEST_TIMEOUT;
inline constexpr uint32_t kErrorServiceAlreadyRunning = zmrSERVICE_ERROR_ALREADY_RUNNING;
inline constexpr uint32_t kErrorServiceNotInstalled = zmrSERVICE_ERROR_NOT_INSTALLED;
inline constexpr uint32_t kErrorServiceNotActive = zmrSERVICE_ERROR_NOT_ACTIVE;
inline constexpr uint32_t kErrorServiceSpecific = zmrSERVICE_ERROR_SPECIFIC;

// Access rights, with the service manager's values.
inline constexpr uint32_t kManagerQueryAccess = 0x80000005;  // read, connect, enumerate
inline constexpr uint32_t kManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceQueryStatus = 0x4;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;

// Current state of a service, with the service manager's values.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;

// Null, with error set, when the manager refuses.
ServiceManager *service_manager_open(uint32_t access, uint32_t &error);
// Null, with error set, when the service is not installed or access is refused.
Service *service_open(ServiceManager *manager, const char *name, uint32_t access, uint32_t &error);
// The service's current state (kService...).
bool service_query(Service *service, uint32_t &state, uint32_t &error);
// Starts the service; kErrorServiceAlreadyRunning when it runs.
bool service_start(Service *service, uint32_t &error);
// Asks the service to stop; kErrorServiceNotActive when it does not run.
bool service_stop(Service *service, uint32_t &error);
void service_close(Service *service);
void service_manager_close(ServiceManager *manager);

}  // namespace zmr::platform
