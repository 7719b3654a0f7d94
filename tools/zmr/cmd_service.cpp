// zmr service status|start|stop, zmr device-status: the helper service.
#include <iostream>

#include "args.h"
#include "cli.h"
#include "io.h"
#include "os.h"
#include "output.h"
#include "service/service_states.h"

namespace zmr::cli {
namespace {

// "zmr service status" exits with this when the service does not run, as
// service scripts do, so that scripts can tell it from a failure.
constexpr int kExitStopped = 3;

// The platform's error numbers in words.
std::string system_error_text(uint32_t error) {
    switch (error) {
        case zmrSERVICE_ERROR_ACCESS_DENIED: return os::service_access_denied_text();
        case zmrSERVICE_ERROR_REQUEST_TIMEOUT: return "the service did not respond in time";
        case zmrSERVICE_ERROR_NO_THREAD: return "the service process could not be created";
        case zmrSERVICE_ERROR_ALREADY_RUNNING: return "the service runs already";
        case zmrSERVICE_ERROR_NOT_INSTALLED: return os::service_not_installed_text();
        case zmrSERVICE_ERROR_NOT_ACTIVE: return "the service is not running";
        case zmrSERVICE_ERROR_SPECIFIC: return "the service could not start; its log says why";
        case zmrSERVICE_ERROR_PROCESS_ABORTED: return "the service process ended before it started, without a reason in its log";
        default: return "system error";
    }
}

int report_service_failure(const std::string &what, zmrStatus status, uint32_t error) {
    if (error == 0) return report_failure("service " + what, status);
    return fail("service " + what, system_error_text(error) + " (system error " + std::to_string(error) + ")");
}

int service_status(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    uint32_t error = 0;
    const zmrStatus st = zmrServiceQuery(&error);
    if (st != zmrOK && !(st == zmrERR_NO_SERVICE && error == 0)) return report_service_failure("status", st, error);
    const bool running = st == zmrOK;
    if (json) print_json({{"service", zmrSERVICE_NAME}, {"running", running}});
    else std::cout << zmrSERVICE_NAME << ": " << (running ? "running" : "stopped") << '\n';
    return running ? kExitOk : kExitStopped;
}

int service_start() {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    uint32_t error = 0;
    const zmrStatus st = zmrServiceStart(&error);
    if (st != zmrOK) return report_service_failure("start", st, error);
    std::cout << zmrSERVICE_NAME << (error == zmrSERVICE_ERROR_ALREADY_RUNNING ? " runs already" : " started") << '\n';
    return kExitOk;
}

int service_stop() {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    uint32_t error = 0;
    const zmrStatus st = zmrServiceStop(&error);
    if (st != zmrOK) return report_service_failure("stop", st, error);
    std::cout << zmrSERVICE_NAME << (error == zmrSERVICE_ERROR_NOT_ACTIVE ? " was not running" : " stopped") << '\n';
    return kExitOk;
}

struct DeviceStatusOptions {
    std::string device;
    bool text = false;
    bool json = false;
};

int device_status(const DeviceStatusOptions &o) {
    std::string error;
    const auto id = args::parse_device_id(o.device, error);
    if (!id) return usage_error("device-status", error);
    zmrDeviceInfo info{};
    info.ean_hi = id->ean.hi;
    info.ean_lo = id->ean.lo;
    info.serial = id->serial;
    const std::string &name = id->name;
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    const char *no_answer = "device-status: no answer from the helper service (is it running?)";
    uint32_t state = 0, start_info = 0;
    const zmrStatus st = zmrDeviceGetServiceStatus(&info, &state, &start_info);
    if (st != zmrOK) return report_failure(no_answer, st);
    std::string text;
    if (o.text) {
        char buffer[4096];
        const zmrStatus tst = zmrDeviceGetServiceStatusText(&info, buffer, sizeof buffer);
        if (tst != zmrOK) return report_failure(no_answer, tst);
        text = from_device_text(buffer);
    }
    using namespace service;
    const bool known = state < kStateCount;
    const bool started = start_info >= 1 && start_info <= kStartResultCount;
    if (o.json) {
        ordered_json j{{"ean", args::format_ean(id->ean.hi, id->ean.lo)}, {"serial", id->serial}};
        j["state"] = known ? kStateKeys[state] : "unknown";
        j["state_code"] = state;
        j["start_result"] = started ? ordered_json(kStartResultKeys[start_info - 1]) : ordered_json(nullptr);
        j["start_info"] = start_info;
        j["text"] = o.text ? ordered_json(text) : ordered_json(nullptr);
        print_json(j);
    } else if (o.text) {
        io::write_stdout(for_user(text) + "\n");
    } else {
        std::string line = name + ": " + (known ? kStateNames[state] : "unknown state") + " (" + std::to_string(state) + ")";
        if (started)
            line += ", start result " + std::string(kStartResultNames[start_info - 1]) + " (start_info " +
                    std::to_string(start_info) + ")";
        io::write_stdout(line + "\n");
    }
    return kExitOk;
}

}  // namespace

void add_service_commands(CLI::App &app, Context &ctx) {
    auto *service = app.add_subcommand("service", "Query, start or stop the helper service");
    service->require_subcommand(1);
    static bool status_json = false;
    auto *status = service->add_subcommand("status", "Say whether the helper service runs");
    status->footer(
        "Exit codes: 0 the service runs, 3 it does not run, 1 failure (the reason is printed), "
        "2 usage error");
    add_json_flag(status, status_json);
    status->callback([&ctx] { ctx.exit_code = service_status(status_json); });
    service->add_subcommand("start", "Start the helper service (success also when it runs already)")->callback([&ctx] {
        ctx.exit_code = service_start();
    });
    service->add_subcommand("stop", "Stop the helper service (success also when it was not running)")->callback([&ctx] {
        ctx.exit_code = service_stop();
    });

    static DeviceStatusOptions options;
    auto *ds = app.add_subcommand("device-status", "Ask the helper service about one stored device");
    ds->add_option("DEVICE", options.device, "the device as EAN:SERIAL (e.g. 2012345200012:1001)")
        ->required()
        ->check(args::device_id());
    ds->add_flag("--text", options.text, "print the service's own text about the device");
    add_json_flag(ds, options.json);
    ds->callback([&ctx] { ctx.exit_code = device_status(options); });
}

}  // namespace zmr::cli
