// zmr service status|start|stop, zmr device-status: the helper service.
#include <iostream>

#include "args.h"
#include "cli.h"
#include "os.h"
#include "output.h"
#include "service/service_states.h"

namespace zmr::cli {
namespace {

// "zmr service status" exits with this when the service does not run, as
// service scripts do, so that scripts can tell it from a failure.
constexpr int kExitStopped = 3;

// Used only in printed messages and JSON; the service calls below take no name.
constexpr const char *kService = "ZmEnumSrv";

// The platform's error numbers in words.
std::string system_error_text(uint32_t error) {
    switch (error) {
        case 5: return os::service_access_denied_text();
        case 1053: return "the service did not respond in time";
        case 1054: return "the service process could not be created";
        case 1056: return "the service runs already";
        case 1060: return os::service_not_installed_text();
        case 1062: return "the service is not running";
        case 1066: return "the service could not start; its log says why";
        case 1067: return "the service process ended before it started, without a reason in its log";
        default: return "system error";
    }
}

int report_service_failure(const std::string &what, zmrStatus status, uint32_t error) {
    // error 0 means the platform reported nothing, so the library status is reported. Otherwise
    // the platform's number decides the message, and status is not shown.
    if (error == 0) return report_failure("service " + what, status);
    return fail("service " + what, system_error_text(error) + " (system error " + std::to_string(error) + ")");
}

int service_status(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    uint32_t error = 0;
    const zmrStatus st = zmrServiceQuery(&error);
    // zmrERR_NO_SERVICE without a platform error is the stopped case. With a platform error, or
    // with any other status, it is a failure. The exit codes are therefore 0 when running, 3 when
    // stopped, and the failure code otherwise.
    if (st != zmrOK && !(st == zmrERR_NO_SERVICE && error == 0)) return report_service_failure("status", st, error);
    const bool running = st == zmrOK;
    // The stopped state is printed in both forms too, before the exit code 3 is returned.
    if (json) print_json({{"service", kService}, {"running", running}});
    else std::cout << kService << ": " << (running ? "running" : "stopped") << '\n';
    return running ? kExitOk : kExitStopped;
}

int service_start() {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    uint32_t error = 0;
    const zmrStatus st = zmrServiceStart(&error);
    if (st != zmrOK) return report_service_failure("start", st, error);
    // zmrOK with error 1056 means the service was already running, and the start still counts as
    // success.
    std::cout << kService << (error == 1056 ? " runs already" : " started") << '\n';
    return kExitOk;
}

int service_stop() {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    uint32_t error = 0;
    const zmrStatus st = zmrServiceStop(&error);
    if (st != zmrOK) return report_service_failure("stop", st, error);
    // zmrOK with error 1062 means the service was not running, and the exit code is still 0.
    std::cout << kService << (error == 1062 ? " was not running" : " stopped") << '\n';
    return kExitOk;
}

struct DeviceStatusOptions {
    std::string device;
    bool text = false;
    bool json = false;
};

// The device is identified only by its EAN and serial; the rest of the info record stays
// zero-initialized when it is sent to the helper service.
int device_status(const DeviceStatusOptions &o) {
    std::string error;
    // The parser has already checked the form with args::device_id(); parsing again here yields
    // the EAN halves and the serial.
    const auto id = args::parse_device_id(o.device, error);
    if (!id) return usage_error("device-status", error);
    zmrDeviceInfo info{};
    info.ean_hi = id->ean.hi;
    info.ean_lo = id->ean.lo;
    info.serial = id->serial;
    const std::string &name = id->name;
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    // --text replaces the state query entirely, so only one of the two service calls is made.
    if (o.text) {
        // The service's text is read into a 4096-byte buffer and printed as one piece, also inside
        // the JSON.
        char text[4096];
        const zmrStatus st = zmrDeviceGetServiceStatusText(&info, text, sizeof text);
        if (st != zmrOK) return report_failure("device-status: no answer from the helper service (is it running?)", st);
        if (o.json) print_json({{"device", name}, {"text", text}});
        else std::cout << text << '\n';
        return kExitOk;
    }
    uint32_t state = 0, start_info = 0;
    const zmrStatus st = zmrDeviceGetServiceStatus(&info, &state, &start_info);
    if (st != zmrOK) return report_failure("device-status: no answer from the helper service (is it running?)", st);
    using service::kStartResultCount;
    using service::kStartResultNames;
    using service::kStateNames;
    // start_info is 1-based: 1 maps to kStartResultNames[0], and kStartResultCount maps to the
    // last name. 0 or any larger value gives no name.
    const char *start_name = start_info >= 1 && start_info <= kStartResultCount ? kStartResultNames[start_info - 1] : nullptr;
    if (o.json) {
        ordered_json j{{"device", name}, {"state", state}, {"state_name", kStateNames[state]}, {"start_info", start_info}};
        // The JSON always has start_result, set to null when there is no name; the text form just
        // leaves that part out.
        j["start_result"] = start_name != nullptr ? ordered_json(start_name) : ordered_json(nullptr);
        print_json(j);
    } else {
        std::cout << name << ": " << kStateNames[state] << " (" << state << ")";
        if (start_name != nullptr) std::cout << ", start result " << start_name << " (start_info " << start_info << ")";
        std::cout << '\n';
    }
    return kExitOk;
}

}  // namespace

void add_service_commands(CLI::App &app, Context &ctx) {
    auto *service = app.add_subcommand("service", "Query, start or stop the helper service");
    // service alone is refused; exactly one of status, start or stop must follow.
    service->require_subcommand(1);
    static bool status_json = false;
    auto *status = service->add_subcommand(
        "status", "Whether the helper service runs (exit 0 running, 3 stopped, 1 failure)");
    add_json_flag(status, status_json);
    status->callback([&ctx] { ctx.exit_code = service_status(status_json); });
    service->add_subcommand("start", "Start the helper service (exit 0 also when it runs already)")->callback([&ctx] {
        ctx.exit_code = service_start();
    });
    service->add_subcommand("stop", "Stop the helper service (exit 0 also when it was not running)")->callback([&ctx] {
        ctx.exit_code = service_stop();
    });

    // Static like the other commands' options, because the callback reads them after this function
    // returns.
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
