// systemd as the service manager, through sd-bus. sd-bus finds the system bus
// as every D-Bus client does (DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket): the only outside setting this library reads, and the D-Bus
// library's own.
#include "service_manager_systemd.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <systemd/sd-bus.h>

#include "service_manager.h"

namespace zmr::platform::systemd {

struct Manager {
    sd_bus *bus;
};
struct Unit {
    sd_bus *bus;
    std::string name;  // e.g. zmr-enumsrv.service
    std::string path;  // its object
    uint32_t access;
};

namespace {

constexpr const char *kDestination = "org.freedesktop.systemd1";
constexpr const char *kManagerPath = "/org/freedesktop/systemd1";
constexpr const char *kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char *kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char *kJobInterface = "org.freedesktop.systemd1.Job";

// Error numbers beyond those of service_manager.h, with the service manager's values.
constexpr uint32_t kErrorRequestTimeout = 1053;    // did not reach its new state in time
constexpr uint32_t kErrorServiceDisabled = 1058;   // masked
constexpr uint32_t kErrorServiceSpecific = 1066;   // failed to start, or another refusal
constexpr uint32_t kErrorManagerUnreachable = 1722;
// The service manager's rights to start and to stop a service.
constexpr uint32_t kServiceStartRight = 0x10;
constexpr uint32_t kServiceStopRight = 0x20;

// How long one call may take, and a start or stop job.
constexpr uint64_t kCallTimeoutUs = 5'000'000;
constexpr auto kJobWait = std::chrono::seconds(10);
constexpr auto kJobPoll = std::chrono::milliseconds(10);

// The service manager's names of the units it knows.
struct UnitName {
    const char *service;
    const char *unit;
};
constexpr UnitName kUnits[] = {{"ZmEnumSrv", "zmr-enumsrv.service"}};

// systemd's answer, as the service manager's error number.
uint32_t error_number(const sd_bus_error &e, int rc) {
    const char *name = e.name != nullptr ? e.name : "";
    struct Mapped {
        const char *name;
        uint32_t error;
    };
    static constexpr Mapped kMapped[] = {
        {"org.freedesktop.DBus.Error.AccessDenied", kErrorAccessDenied},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", kErrorAccessDenied},
        {"org.freedesktop.DBus.Error.AuthFailed", kErrorAccessDenied},
        {"org.freedesktop.systemd1.NoSuchUnit", kErrorServiceNotInstalled},
        {"org.freedesktop.systemd1.UnitMasked", kErrorServiceDisabled},
        {"org.freedesktop.DBus.Error.NoReply", kErrorRequestTimeout},
        {"org.freedesktop.DBus.Error.Timeout", kErrorRequestTimeout},
        {"org.freedesktop.DBus.Error.TimedOut", kErrorRequestTimeout},
        {"org.freedesktop.DBus.Error.ServiceUnknown", kErrorManagerUnreachable},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", kErrorManagerUnreachable},
        {"org.freedesktop.DBus.Error.NoServer", kErrorManagerUnreachable},
        {"org.freedesktop.DBus.Error.Disconnected", kErrorManagerUnreachable},
    };
    for (const Mapped &m : kMapped)
        if (std::strcmp(name, m.name) == 0) return m.error;
    if (*name == '\0' && (rc == -EACCES || rc == -EPERM)) return kErrorAccessDenied;
    if (*name == '\0' && rc == -ETIMEDOUT) return kErrorRequestTimeout;
    return kErrorServiceSpecific;
}

// Frees an sd-bus error and message on every way out.
struct Call {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    ~Call() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

// A manager method with one string argument (and the job mode, when given)
// whose answer is an object path.
bool call_for_path(sd_bus *bus, const char *method, const std::string &unit, const char *mode, std::string &path,
                   uint32_t &error) {
    Call c;
    const int rc = mode != nullptr ? sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, method,
                                                        &c.error, &c.reply, "ss", unit.c_str(), mode)
                                   : sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, method,
                                                        &c.error, &c.reply, "s", unit.c_str());
    const char *object = nullptr;
    if (rc < 0 || sd_bus_message_read(c.reply, "o", &object) < 0 || object == nullptr) {
        error = rc < 0 ? error_number(c.error, rc) : kErrorServiceSpecific;
        return false;
    }
    path = object;
    return true;
}

bool unit_property(const Unit &u, const char *property, std::string &value, uint32_t &error) {
    Call c;
    char *text = nullptr;
    const int rc = sd_bus_get_property_string(u.bus, kDestination, u.path.c_str(), kUnitInterface, property, &c.error,
                                              &text);
    if (rc < 0) {
        error = error_number(c.error, rc);
        return false;
    }
    value = text;
    std::free(text);
    return true;
}

// A unit's active state as the service manager's state.
uint32_t state_of(const std::string &active) {
    if (active == "active" || active == "reloading") return kServiceRunning;
    if (active == "activating") return kServiceStartPending;
    if (active == "deactivating") return kServiceStopPending;
    return kServiceStopped;  // inactive, failed, maintenance
}

// Waits until the job has left systemd's queue (its object is gone), then
// reads the unit's state; false when the job outlasts the wait.
bool finish_job(const Unit &u, const std::string &job, uint32_t &state, uint32_t &error) {
    const auto deadline = std::chrono::steady_clock::now() + kJobWait;
    for (;;) {
        Call c;
        char *job_state = nullptr;
        if (sd_bus_get_property_string(u.bus, kDestination, job.c_str(), kJobInterface, "State", &c.error,
                                       &job_state) < 0)
            break;
        std::free(job_state);
        if (std::chrono::steady_clock::now() >= deadline) {
            error = kErrorRequestTimeout;
            return false;
        }
        std::this_thread::sleep_for(kJobPoll);
    }
    std::string active;
    if (!unit_property(u, "ActiveState", active, error)) return false;
    state = state_of(active);
    return true;
}

// The unit's state, when it was opened with the right.
bool current_state(const Unit &u, uint32_t right, uint32_t &state, uint32_t &error) {
    if ((u.access & right) == 0) {
        error = kErrorAccessDenied;
        return false;
    }
    std::string active;
    if (!unit_property(u, "ActiveState", active, error)) return false;
    state = state_of(active);
    return true;
}

// Queues a start or stop job, waits for it, and gives the state it left.
bool run_job(const Unit &u, const char *method, uint32_t &state, uint32_t &error) {
    std::string job;
    return call_for_path(u.bus, method, u.name, "replace", job, error) && finish_job(u, job, state, error);
}

Backend g_backend = Backend::automatic;

}  // namespace

bool runs_machine() {
    switch (g_backend) {
        case Backend::standin: return false;
        case Backend::systemd: return true;
        case Backend::automatic: break;
    }
    static const bool booted = ::access("/run/systemd/system", F_OK) == 0;
    return booted;
}

void choose_backend(Backend backend) { g_backend = backend; }

Manager *open_manager(uint32_t, uint32_t &error) {
    sd_bus *bus = nullptr;
    const int rc = sd_bus_open_system(&bus);
    if (rc < 0) {
        error = rc == -EACCES || rc == -EPERM ? kErrorAccessDenied : kErrorManagerUnreachable;
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    return new Manager{bus};
}

Unit *open_unit(Manager *manager, const char *service_name, uint32_t access, uint32_t &error) {
    const char *unit = nullptr;
    for (const UnitName &n : kUnits)
        if (::strcasecmp(service_name, n.service) == 0) unit = n.unit;
    if (unit == nullptr) {
        error = kErrorServiceNotInstalled;
        return nullptr;
    }
    auto *u = new Unit{manager->bus, unit, {}, access};
    std::string load;
    // LoadUnit answers for any name; a unit without a file is "not-found".
    if (!call_for_path(u->bus, "LoadUnit", u->name, nullptr, u->path, error) ||
        !unit_property(*u, "LoadState", load, error)) {
        delete u;
        return nullptr;
    }
    if (load == "not-found") {
        delete u;
        error = kErrorServiceNotInstalled;
        return nullptr;
    }
    return u;
}

bool query(Unit *u, uint32_t &state, uint32_t &error) { return current_state(*u, kServiceQueryStatus, state, error); }

bool start(Unit *u, uint32_t &error) {
    uint32_t before = 0, after = 0;
    if (!current_state(*u, kServiceStartRight, before, error)) return false;
    if (before == kServiceRunning || before == kServiceStartPending) {
        error = kErrorServiceAlreadyRunning;
        return false;
    }
    if (!run_job(*u, "StartUnit", after, error)) return false;
    if (after == kServiceRunning || after == kServiceStartPending) return true;
    error = kErrorServiceSpecific;  // it failed: the journal says why
    return false;
}

bool stop(Unit *u, uint32_t &error) {
    uint32_t before = 0, after = 0;
    if (!current_state(*u, kServiceStopRight, before, error)) return false;
    if (before == kServiceStopped) {
        error = kErrorServiceNotActive;
        return false;
    }
    if (!run_job(*u, "StopUnit", after, error)) return false;
    if (after == kServiceStopped) return true;
    error = kErrorRequestTimeout;
    return false;
}

void close_unit(Unit *unit) { delete unit; }

void close_manager(Manager *manager) {
    if (manager == nullptr) return;
    sd_bus_flush_close_unref(manager->bus);
    delete manager;
}

}  // namespace zmr::platform::systemd
