// The service manager on a Linux machine that systemd runs: the calls of
// service_manager.h on systemd's units, over the system D-Bus. Service names
// map to units (ZmEnumSrv: zmr-enumsrv.service); unit states and systemd's
// answers map to the service manager's states and error numbers.
#pragma once
#include <cstdint>

namespace zmr::platform::systemd {

struct Manager;
struct Unit;

// Whether systemd runs this machine (it keeps /run/systemd/system while it does).
bool runs_machine();

Manager *open_manager(uint32_t access, uint32_t &error);
Unit *open_unit(Manager *manager, const char *service_name, uint32_t access, uint32_t &error);
bool query(Unit *unit, uint32_t &state, uint32_t &error);
bool start(Unit *unit, uint32_t &error);
bool stop(Unit *unit, uint32_t &error);
void close_unit(Unit *unit);
void close_manager(Manager *manager);

// Which manager the library uses; tests choose one, the library asks
// runs_machine() once.
enum class Backend { automatic, standin, systemd };
void choose_backend(Backend backend);

}  // namespace zmr::platform::systemd
