// zmr net / net test / wlan scan / keys wep / keys wpa: a configured device's
// network and WLAN state, and WLAN key derivation.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "args.h"
#include "cli.h"
#include "common/wipe.h"
#include "io.h"
#include "network_view.h"
#include "os.h"
#include "output.h"
#include "secret.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

// Configuration passwords have at most 31 bytes (the area's protection item).
constexpr size_t kMaxPassword = 31;
constexpr size_t kMaxPassphrase = 63;
constexpr size_t kMinWpaPassphrase = 8;
constexpr size_t kMaxSsid = 32;

// Device texts shown on a terminal: bytes outside printable ASCII as \xNN, so
// that a name cannot move the cursor or change the terminal.
std::string printable(const std::string &text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}


// ---- sessions -----------------------------------------------------------------

// A read-only configuration session, closed on every way out.
class ConfigSession {
public:
    ConfigSession() = default;
    ConfigSession(const ConfigSession &) = delete;
    ConfigSession &operator=(const ConfigSession &) = delete;
    ~ConfigSession() {
        if (open_) zmrConfigClose(handle_);
    }
    zmrStatus open(int32_t channel, const Secret &password) {
        const zmrStatus st = zmrConfigOpen(channel, zmrCONFIG_READ_ONLY, password.c_str(), &handle_);
        open_ = st == zmrOK;
        return st;
    }
    zmrConfigHandle handle() const { return handle_; }

private:
    zmrConfigHandle handle_ = -1;
    bool open_ = false;
};

// Opens the session as zmr config does: with the empty password, and when the
// device wants one, with the configuration password asked for without echo on
// a terminal, else read as one line of standard input.
int open_session(const std::string &cmd, int32_t channel, ConfigSession &session) {
    const std::string name = std::to_string(channel);
    zmrStatus st = session.open(channel, Secret{});
    if (st == zmrERR_PASSWORD) {
        Secret password;
        const SecretStatus r = read_secret("Configuration password for channel " + name + ": ", kMaxPassword, password);
        if (r != SecretStatus::Ok) return fail(cmd, "the configuration password " + secret_problem(r, kMaxPassword));
        st = session.open(channel, password);
    }
    if (st == zmrERR_PASSWORD) return fail(cmd, "wrong configuration password for channel " + name);
    if (st != zmrOK) return report_failure(cmd + ": cannot open channel " + name, st);
    return kExitOk;
}

CLI::Option *add_channel(CLI::App *cmd, int32_t &channel) {
    return cmd->add_option("CHANNEL", channel, "CAN channel of the device (see 'zmr channels')")->check(args::channel());
}

// ---- zmr net -------------------------------------------------------------------


// A small bar per value: RSSI from -100 dBm (empty) to -20 dBm (full), RTT
// against the largest value of the list.
std::string bar(int32_t value, int32_t low, int32_t high) {
    constexpr int kWidth = 30;
    if (high <= low) return "";
    const int32_t clamped = std::clamp(value, low, high);
    return std::string(size_t((clamped - low) * kWidth / (high - low)), '#');
}

void print_net(const NetInfo &n, bool chart) {
    std::vector<std::vector<std::string>> rows = {
        {"address", address_text(n.address)},
        {"netmask", address_text(n.netmask)},
        {"gateway", address_text(n.gateway)},
        {"MAC", address_text(n.mac)},
        {"value12", std::to_string(n.value12)},
        {"state", std::to_string(n.state)},
        {"values", "value3 " + std::to_string(n.value3) + ", value4 " + std::to_string(n.value4) + ", value5 " +
                       std::to_string(n.value5) + ", value6 " + std::to_string(n.value6) + ", value7 " +
                       std::to_string(n.value7)},
        {"host name", printable(n.host_name)},
    };
    auto list = [](const std::vector<int32_t> &v) {
        std::string s;
        for (const int32_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
        return s.empty() ? std::string("-") : s;
    };
    if (!chart) {
        rows.push_back({"RSSI", list(n.rssi)});
        rows.push_back({"RTT", list(n.rtt)});
        print_table(rows);
        return;
    }
    print_table(rows);
    std::vector<std::vector<std::string>> chart_rows;
    for (size_t i = 0; i < n.rssi.size(); ++i)
        chart_rows.push_back({i == 0 ? "RSSI" : "", std::to_string(n.rssi[i]), bar(n.rssi[i], -100, -20)});
    int32_t rtt_max = 1;
    for (const int32_t x : n.rtt) rtt_max = std::max(rtt_max, x);
    for (size_t i = 0; i < n.rtt.size(); ++i)
        chart_rows.push_back({i == 0 ? "RTT" : "", std::to_string(n.rtt[i]), bar(n.rtt[i], 0, rtt_max)});
    if (n.rssi.empty()) chart_rows.push_back({"RSSI", "-", ""});
    if (n.rtt.empty()) chart_rows.push_back({"RTT", "-", ""});
    print_table(chart_rows);
}


struct NetOptions {
    int32_t channel = -1;
    bool json = false;
    std::string test_switch;  // zmr net test: "on" or "off"
};

int show_net(const NetOptions &o) {
    if (o.channel < 0) {
        return usage_error("net", "name the CAN channel of the device, e.g. zmr net 0");
    }
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    if (const int rc = open_session("net", o.channel, session); rc != kExitOk) return rc;

    NetInfo n;
    std::string step;
    if (const zmrStatus st = read_net(session.handle(), n, step); st != zmrOK) return report_failure("net: " + step, st);

    if (o.json) print_json(net_json(o.channel, n));
    else print_net(n, io::stdout_is_terminal());
    return kExitOk;
}

int net_test(const NetOptions &o) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    if (const int rc = open_session("net test", o.channel, session); rc != kExitOk) return rc;
    const bool on = o.test_switch == "on";
    const zmrStatus st = zmrNetworkConnectionTest(session.handle(), on ? 1 : 0);
    if (st != zmrOK) return report_failure("net test: the device did not switch the connection test", st);
    std::cout << "connection test " << (on ? "on" : "off") << '\n';
    return kExitOk;
}

// ---- zmr wlan scan ---------------------------------------------------------------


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
        rows.push_back({n.ssid.empty() ? "(hidden)" : printable(n.ssid), address_text(n.mac), n.security,
                        std::to_string(n.value2)});
    print_table(rows);
    return kExitOk;
}

// ---- zmr keys ----------------------------------------------------------------------

// Reads the passphrase; an exit code after a message.
std::optional<int> read_passphrase(const std::string &cmd, Secret &passphrase, size_t min_length) {
    const SecretStatus r = read_secret("Passphrase: ", kMaxPassphrase, passphrase);
    if (r == SecretStatus::TooLong || (r == SecretStatus::Ok && passphrase.size() < min_length))
        return fail(cmd, "the passphrase must have " + std::to_string(min_length) + " to " +
                             std::to_string(kMaxPassphrase) + " characters");
    if (r != SecretStatus::Ok) return fail(cmd, "the passphrase " + secret_problem(r, kMaxPassphrase));
    for (size_t i = 0; i < passphrase.size(); ++i) {
        const auto c = static_cast<unsigned char>(passphrase.c_str()[i]);
        if (c < 0x20 || c > 0x7E) return fail(cmd, "the passphrase may hold printable ASCII characters only");
    }
    return std::nullopt;
}

int keys_wep(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wep", passphrase, 1)) return *rc;
    char keys[4][32] = {}, key128[32] = {};
    const zmrStatus st =
        zmrNetworkGenerateWepKeys(passphrase.c_str(), keys[0], keys[1], keys[2], keys[3], key128);
    if (st != zmrOK) return report_failure("keys wep: cannot derive the keys", st);
    if (json) {
        ordered_json j;
        for (int i = 0; i < 4; ++i) j["key" + std::to_string(i + 1)] = keys[i];
        j["key128"] = key128;
        print_json(j);
    } else {
        for (int i = 0; i < 4; ++i) std::cout << "key" << (i + 1) << "=" << keys[i] << '\n';
        std::cout << "key128=" << key128 << '\n';
    }
    common::secure_wipe(keys, sizeof keys);
    common::secure_wipe(key128, sizeof key128);
    return kExitOk;
}

// The SSID in the quoted form wpa_supplicant reads: printable ASCII without
// quotes goes as it is, anything else as hexadecimal.
std::string ssid_setting(const std::string &ssid) {
    bool plain = true;
    for (const unsigned char c : ssid) plain = plain && c >= 0x20 && c < 0x7F && c != '"';
    if (plain) return "\"" + ssid + "\"";
    std::string hex;
    for (const unsigned char c : ssid) {
        char d[3];
        std::snprintf(d, sizeof d, "%02x", c);
        hex += d;
    }
    return hex;
}

int keys_wpa(const std::string &ssid, bool json) {
    if (ssid.empty() || ssid.size() > kMaxSsid)
        return usage_error("keys wpa", "the SSID must have 1 to " + std::to_string(kMaxSsid) + " bytes");
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wpa", passphrase, kMinWpaPassphrase)) return *rc;
    char psk[65] = {};
    const zmrStatus st = zmrNetworkGenerateWpaKeys(passphrase.c_str(), ssid.c_str(), psk);
    if (st != zmrOK) {
        common::secure_wipe(psk, sizeof psk);
        return report_failure("keys wpa: cannot derive the key", st);
    }
    // wpa_supplicant's configuration writes the key in lower case.
    for (char &c : psk) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (json) {
        ordered_json j;
        j["ssid"] = ssid;
        j["psk"] = psk;
        print_json(j);
    } else {
        // The passphrase itself is not echoed.
        std::cout << "network={\n\tssid=" << ssid_setting(ssid) << "\n\tpsk=" << psk << "\n}\n";
    }
    common::secure_wipe(psk, sizeof psk);
    return kExitOk;
}

}  // namespace

void add_network_commands(CLI::App &app, Context &ctx) {
    static NetOptions net_options;
    auto *net = app.add_subcommand("net", "Show a configured device's addresses, connection state, host name and "
                                          "RSSI/RTT values");
    add_channel(net, net_options.channel);
    add_json_flag(net, net_options.json);
    net->require_subcommand(0, 1);
    net->callback([&ctx, net] {
        if (net->get_subcommands().empty()) ctx.exit_code = show_net(net_options);
    });

    static NetOptions test_options;
    auto *test = net->add_subcommand("test", "Switch the device's connection test on or off");
    add_channel(test, test_options.channel)->required();
    test->add_option("SWITCH", test_options.test_switch, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));
    test->callback([&ctx] { ctx.exit_code = net_test(test_options); });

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

    auto *keys = app.add_subcommand(
        "keys", "Derive WLAN keys from a passphrase, read without echo on a terminal, else from standard input");
    keys->require_subcommand(1);
    static bool wep_json = false;
    auto *wep = keys->add_subcommand("wep", "Four 40-bit WEP keys and the 104-bit key of a passphrase (1-63 characters)");
    add_json_flag(wep, wep_json);
    wep->callback([&ctx] { ctx.exit_code = keys_wep(wep_json); });

    static std::string wpa_ssid;
    static bool wpa_json = false;
    auto *wpa = keys->add_subcommand(
        "wpa", "The WPA pre-shared key of a passphrase (8-63 characters) and an SSID, as a wpa_supplicant network block");
    wpa->add_option("--ssid", wpa_ssid, "the network's SSID (1-32 bytes)")->required();
    add_json_flag(wpa, wpa_json);
    wpa->callback([&ctx] { ctx.exit_code = keys_wpa(wpa_ssid, wpa_json); });
}

}  // namespace zmr::cli
