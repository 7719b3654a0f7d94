// zmr wlan scan: the WLAN networks around a configured device.
#include <chrono>
#include <thread>
#include <vector>

#include "args.h"
#include "cli.h"
#include "device_commands.h"
#include "output.h"

namespace zmr::cli {
namespace {

// A scan list longer than this is a device that does not stop.
constexpr unsigned kMaxNetworks = 256;

// One scan entry as zmrWlanGetScanResults fills it; ssid and security are set afterwards from the
// raw SSID buffer and from capability, wpa and wpa2.
struct Network {
    std::string ssid;
    zmrAddress mac{};
    int32_t value0 = 0, value1 = 0, value2 = 0, capability = 0, value7 = 0;
    zmrCipherInfo wpa{}, wpa2{};
    std::string security;
};

// Filled by the command-line options; channel stays -1 until the required CHANNEL argument sets
// it, and timeout_ms bounds only the retries on zmrERR_TIMEOUT.
struct ScanOptions {
    int32_t channel = -1;
    bool json = false;
    uint32_t timeout_ms = 5000;
};

ordered_json cipher_json(const zmrCipherInfo &c) {
    // A group cipher of 0xFF gives JSON null instead of an object, so such a record is printed as
    // null.
    if (c.groupCipher == 0xFF) return nullptr;
    ordered_json j;
    j["group_cipher"] = c.groupCipher;
    j["suites"] = c.suites;
    j["info0"] = c.info0;
    j["info1"] = c.info1;
    return j;
}

// The security text without its trailing blank.
std::string security_text(const Network &n) {
    char text[256];
    // Any status other than zmrOK yields "?" rather than an error, so one unreadable record does
    // not end the listing.
    if (zmrWlanGetSecurityText(text, sizeof text, n.capability, 0, &n.wpa, &n.wpa2) != zmrOK) return "?";
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int wlan_scan(const ScanOptions &o) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    if (const int rc = open_session("wlan scan", o.channel, session); rc != kExitOk) return rc;
    const zmrConfigHandle h = session.handle();

    zmrStatus st = zmrWlanStartScan(h, 0, 0, 0);
    // A time-out here, before any result, is reported as a device without a scan rather than as a
    // library failure.
    if (st == zmrERR_TIMEOUT) return fail("wlan scan", "the device did not start a scan (it may have no WLAN)");
    if (st != zmrOK) return report_failure("wlan scan: cannot start the scan", st);

    // The device answers "not ready" while it scans: ask again until the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    std::vector<Network> found;
    // kMaxNetworks caps the list: once 256 entries are stored the loop ends quietly, whether or
    // not the device has more.
    while (found.size() < kMaxNetworks) {
        Network n;
        char ssid[33] = {};
        st = zmrWlanGetScanResults(h, &n.value2, &n.value1, &n.mac, &n.value0, ssid, &n.capability, &n.value7,
                                   &n.wpa, &n.wpa2);
        if (st == zmrERR_NO_RESULTS) break;
        // Each retry starts a fresh Network. With the default 5000 ms and 200 ms pauses that is
        // about 25 tries, and a time-out of 0 turns the first zmrERR_TIMEOUT into a failure.
        if (st == zmrERR_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // A time-out after the deadline also lands here and ends the command without printing the
        // entries already read.
        if (st != zmrOK) return report_failure("wlan scan: cannot read the scan results", st);
        n.ssid = ssid;
        n.security = security_text(n);
        found.push_back(std::move(n));
    }

    // JSON prints an empty array when nothing was found; only the table form prints the empty
    // note.
    if (o.json) {
        ordered_json list = ordered_json::array();
        for (const Network &n : found) {
            ordered_json j;
            j["ssid"] = n.ssid;
            j["mac"] = address_text(n.mac);
            j["security"] = n.security;
            j["signal"] = n.value2;
            j["capability"] = n.capability;
            j["value0"] = n.value0;
            j["value1"] = n.value1;
            j["value7"] = n.value7;
            j["wpa"] = cipher_json(n.wpa);
            j["wpa2"] = cipher_json(n.wpa2);
            list.push_back(std::move(j));
        }
        print_json(list);
        return kExitOk;
    }
    if (found.empty()) {
        print_empty_note("no networks found");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {{"SSID", "MAC", "SECURITY", "SIGNAL"}};
    // value2 is shown as SIGNAL. An empty SSID appears as (hidden), and other SSIDs pass through
    // printable.
    for (const Network &n : found)
        rows.push_back({n.ssid.empty() ? "(hidden)" : printable(n.ssid), address_text(n.mac), n.security,
                        std::to_string(n.value2)});
    print_table(rows);
    return kExitOk;
}

}  // namespace

void add_wlan_commands(CLI::App &app, Context &ctx) {
    // Static because the callback runs during parsing, after this function has returned; ctx must
    // outlive that parse too.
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
