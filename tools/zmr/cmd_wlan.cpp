// zmr wlan scan: the WLAN networks around a configured device.
#include <vector>

#include "args.h"
#include "cli.h"
#include "device_commands.h"
#include "network_view.h"
#include "output.h"

namespace zmr::cli {
namespace {

struct ScanOptions {
    int32_t channel = -1;
    bool json = false;
    uint32_t timeout_ms = 5000;
};

int wlan_scan(const ScanOptions &o) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    if (const int rc = open_session("wlan scan", o.channel, session); rc != kExitOk) return rc;
    std::vector<Network> found;
    std::string step;
    const zmrStatus st = scan_wlan(session.handle(), o.timeout_ms, found, step);
    if (st == zmrERR_TIMEOUT && step == "cannot start the scan")
        return fail("wlan scan", "the device did not start a scan (it may have no WLAN)");
    if (st != zmrOK) return report_failure("wlan scan: " + step, st);

    if (o.json) {
        ordered_json list = ordered_json::array();
        for (const Network &n : found) list.push_back(network_json(n));
        print_json(list);
        return kExitOk;
    }
    if (found.empty()) {
        print_empty_note("no networks found");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {{"SSID", "MAC", "SECURITY", "SIGNAL"}};
    for (const Network &n : found)
        rows.push_back({n.ssid.empty() ? "(hidden)" : n.ssid, address_text(n.mac), n.security,
                        std::to_string(n.value2)});
    print_table(rows);
    return kExitOk;
}

}  // namespace

void add_wlan_commands(CLI::App &app, Context &ctx) {
    static ScanOptions scan_options;
    auto *wlan = app.add_subcommand("wlan", "WLAN commands on a configured device");
    wlan->require_subcommand(1);
    auto *scan = wlan->add_subcommand("scan", "Scan for WLAN networks around the device and list them");
    add_channel(scan, scan_options.channel)->required();
    scan->add_option("--timeout", scan_options.timeout_ms, "how long to wait for the device's scan, in ms (0-60000)")
        ->check(args::number(0, 60000, "a time-out in ms"))
        ->capture_default_str();
    add_json_flag(scan, scan_options.json);
    scan->callback([&ctx] { ctx.exit_code = wlan_scan(scan_options); });
}

}  // namespace zmr::cli
