// zmr net / net test / wlan scan / keys wep / keys wpa: a configured device's
// network and WLAN state, and WLAN key derivation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "args.h"
#include "cli.h"
#include "common/wipe.h"
#include "io.h"
#include "os.h"
#include "output.h"
#include "secret.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

// Configuration passwords have at most 31 bytes (the area's protection item).
constexpr size_t kMaxPassword = 31;
// Longer than any passphrase, so that the rule, not the reader, says what is wrong.
constexpr size_t kMaxPassphraseRead = 255;
// A scan list longer than this is a device that does not stop.
constexpr unsigned kMaxNetworks = 256;

// The library's text of an address record.
std::string address_text(const zmrAddress &a) {
    char text[32];
    return zmrStringFromAddress(text, sizeof text, &a) == zmrOK ? text : "-";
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
    if (st == zmrERR_PASSWORD)
        return fail(cmd, "wrong configuration password for channel " + name + " (" + std::to_string(st) + ")");
    if (st != zmrOK) return report_failure(cmd + ": cannot open channel " + name, st);
    return kExitOk;
}

CLI::Option *add_channel(CLI::App *cmd, int32_t &channel) {
    return cmd->add_option("CHANNEL", channel, "CAN channel of the device (see 'zmr channels')")->check(args::channel());
}

// ---- zmr net -------------------------------------------------------------------

struct NetInfo {
    zmrAddress address{}, mac{}, netmask{}, gateway{};
    int32_t value12 = 0;
    int32_t state = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0, value7 = 0;
    std::string host_name;
    std::vector<int32_t> rssi, rtt;
};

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
        {"host name", n.host_name},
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

ordered_json net_json(int32_t channel, const NetInfo &n) {
    ordered_json j;
    j["channel"] = channel;
    j["address"] = address_text(n.address);
    j["netmask"] = address_text(n.netmask);
    j["gateway"] = address_text(n.gateway);
    j["mac"] = address_text(n.mac);
    j["value12"] = n.value12;
    j["state"] = n.state;
    j["value3"] = n.value3;
    j["value4"] = n.value4;
    j["value5"] = n.value5;
    j["value6"] = n.value6;
    j["value7"] = n.value7;
    j["host_name"] = n.host_name;
    j["rssi"] = n.rssi;
    j["rtt"] = n.rtt;
    return j;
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
    const zmrConfigHandle h = session.handle();

    NetInfo n;
    zmrStatus st = zmrNetworkGetAddressInfo(h, &n.address, &n.mac, &n.netmask, &n.gateway, &n.value12);
    if (st != zmrOK) return report_failure("net: cannot read the addresses", st);
    st = zmrNetworkGetConnectionStatus(h, &n.state, &n.value3, &n.value4, &n.value6, &n.value5, &n.value7);
    if (st != zmrOK) return report_failure("net: cannot read the connection status", st);
    char name[256];
    st = zmrNetworkGetHostName(h, name, sizeof name);
    if (st != zmrOK) return report_failure("net: cannot read the host name", st);
    n.host_name = from_device_text(name);
    int32_t rssi[14], rtt[14];
    uint32_t rssi_count = 0, rtt_count = 0;
    st = zmrNetworkGetRssiRtt(h, rssi, 14, &rssi_count, rtt, 14, &rtt_count);
    if (st != zmrOK) return report_failure("net: cannot read the RSSI and RTT values", st);
    n.rssi.assign(rssi, rssi + rssi_count);
    n.rtt.assign(rtt, rtt + rtt_count);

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

struct Network {
    std::string ssid;
    zmrAddress mac{};
    int32_t value0 = 0, value1 = 0, value2 = 0, capability = 0, value7 = 0;
    zmrCipherInfo wpa{}, wpa2{};
    std::string security;
};

struct ScanOptions {
    int32_t channel = -1;
    bool json = false;
    uint32_t timeout_ms = 5000;
};

const char *cipher_name(int32_t code) {
    switch (code) {
        case 2: return "tkip";
        case 4: return "aes";
        default: return "unknown";
    }
}

// One protocol generation by name: its group cipher, its pairwise ciphers in
// the device's order and its key management, each code of suites a name.
ordered_json cipher_json(const zmrCipherInfo &c) {
    if (c.groupCipher == 0xFF) return nullptr;
    ordered_json pairwise = ordered_json::array(), management = ordered_json::array();
    for (int k = 0; k < 7; ++k) {
        const uint32_t code = (uint32_t(c.suites) >> (4 * k)) & 0xF;
        if (code == 2 || code == 4) pairwise.push_back(cipher_name(int32_t(code)));
        else if (code == 9) management.push_back("radius");
        else if (code == 10) management.push_back("psk");
    }
    ordered_json j;
    j["group_cipher"] = cipher_name(c.groupCipher);
    j["group_cipher_code"] = c.groupCipher;
    j["pairwise"] = std::move(pairwise);
    j["key_management"] = std::move(management);
    j["suites_code"] = c.suites;
    j["info0"] = c.info0;
    j["info1"] = c.info1;
    return j;
}

// The security text without its trailing blank.
std::string security_text(const Network &n) {
    char text[256];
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
    if (st == zmrERR_TIMEOUT) return fail("wlan scan", "the device did not start a scan (it may have no WLAN)");
    if (st != zmrOK) return report_failure("wlan scan: cannot start the scan", st);

    // The device answers "not ready" while it scans: ask again until the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    std::vector<Network> found;
    while (found.size() < kMaxNetworks) {
        Network n;
        char ssid[33] = {};
        st = zmrWlanGetScanResults(h, &n.value2, &n.value1, &n.mac, &n.value0, ssid, &n.capability, &n.value7,
                                   &n.wpa, &n.wpa2);
        if (st == zmrERR_NO_RESULTS) break;
        if (st == zmrERR_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (st != zmrOK) return report_failure("wlan scan: cannot read the scan results", st);
        n.ssid = ssid;
        n.security = security_text(n);
        found.push_back(std::move(n));
    }

    if (o.json) {
        ordered_json list = ordered_json::array();
        for (const Network &n : found) {
            ordered_json j;
            add_ssid(j, n.ssid);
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
    for (const Network &n : found)
        rows.push_back({n.ssid.empty() ? "(hidden)" : n.ssid, address_text(n.mac), n.security,
                        std::to_string(n.value2)});
    print_table(rows);
    return kExitOk;
}

// ---- zmr keys ----------------------------------------------------------------------

// Reads the passphrase and checks it by the rule of kind; an exit code after a message.
std::optional<int> read_passphrase(const std::string &cmd, uint32_t kind, Secret &passphrase) {
    const SecretStatus r = read_secret("Passphrase: ", kMaxPassphraseRead, passphrase);
    if (r != SecretStatus::Ok) return fail(cmd, "the passphrase " + secret_problem(r, kMaxPassphraseRead));
    std::string error;
    if (!args::parse_input(kind, std::string_view(passphrase.c_str(), passphrase.size()), error))
        return fail(cmd, error);
    return std::nullopt;
}

int keys_wep(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wep", zmrINPUT_WEP_PASSPHRASE, passphrase)) return *rc;
    char keys[5][27] = {};
    const zmrStatus st = zmrNetworkGenerateWepKeysEx(passphrase.c_str(), keys[0], keys[1], keys[2], keys[3], keys[4]);
    if (st != zmrOK) return report_failure("keys wep: cannot derive the keys", st);
    static constexpr const char *kNames[5] = {"key1", "key2", "key3", "key4", "key104"};
    if (json) {
        ordered_json j;
        for (int i = 0; i < 5; ++i) j[kNames[i]] = keys[i];
        print_json(j);
    } else {
        std::string out;
        for (int i = 0; i < 5; ++i) out += std::string(kNames[i]) + "=" + keys[i] + "\n";
        io::write_stdout(out);
        common::secure_wipe(out.data(), out.size());
    }
    common::secure_wipe(keys, sizeof keys);
    return kExitOk;
}

// The SSID in the form wpa_supplicant reads: printable ASCII in quotes,
// anything else as hexadecimal.
std::string ssid_setting(const std::string &ssid) {
    bool plain = true;
    for (const unsigned char c : ssid) plain = plain && c >= 0x20 && c < 0x7F && c != '"';
    return plain ? "\"" + ssid + "\"" : hex_lower(ssid);
}

struct WpaOptions {
    std::string ssid, ssid_hex;
    bool hex = false;  // --ssid-hex was given
    bool json = false;
};

int keys_wpa(const WpaOptions &o) {
    std::string error;
    const auto ssid = o.hex ? args::parse_input(zmrINPUT_SSID_HEX, o.ssid_hex, error)
                            : args::parse_input(zmrINPUT_SSID, o.ssid, error);
    if (!ssid) return usage_error("keys wpa", error);
    const std::string bytes(reinterpret_cast<const char *>(ssid->bytes), ssid->length);
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wpa", zmrINPUT_WPA_PASSPHRASE, passphrase)) return *rc;
    char psk[65] = {};
    const zmrStatus st = zmrNetworkGenerateWpaKeysEx(passphrase.c_str(), ssid->bytes, ssid->length, psk, sizeof psk);
    if (st != zmrOK) return report_failure("keys wpa: cannot derive the key", st);
    if (o.json) {
        ordered_json j;
        add_ssid(j, bytes);
        j["psk"] = psk;
        print_json(j);
    } else {
        // The passphrase itself is not echoed.
        std::string out = "network={\n\tssid=" + ssid_setting(bytes) + "\n\tpsk=" + psk + "\n}\n";
        io::write_stdout(out);
        common::secure_wipe(out.data(), out.size());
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

    // zmr net test CHANNEL on|off, also typed as zmr net CHANNEL test on|off.
    static std::vector<std::string> test_words;
    auto *test = net->add_subcommand("test", "Switch the device's connection test on or off");
    test->add_option("CHANNEL on|off", test_words, "The CAN channel of the device, then on or off")
        ->required()
        ->expected(1, 2);
    test->callback([&ctx] {
        NetOptions o;
        std::string error;
        const std::string &word = test_words.back();
        if (test_words.size() == 2) {
            const auto channel = args::parse_channel(test_words[0], error);
            if (!channel) {
                ctx.exit_code = usage_error("net test", error);
                return;
            }
            o.channel = *channel;
        } else {
            o.channel = net_options.channel;
        }
        if (o.channel < 0) {
            ctx.exit_code = usage_error("net test", "name the channel and the switch: zmr net test CHANNEL on|off");
            return;
        }
        if (word != "on" && word != "off") {
            ctx.exit_code = usage_error("net test", "'" + word + "' is neither on nor off");
            return;
        }
        o.test_switch = word;
        ctx.exit_code = net_test(o);
    });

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
        "keys", "Derive WLAN keys from a passphrase, read without echo on a terminal, else as one line of standard "
                "input");
    keys->require_subcommand(1);
    static bool wep_json = false;
    auto *wep = keys->add_subcommand(
        "wep", "Four 40-bit WEP keys and the 104-bit key of a passphrase of 1 to 63 printable ASCII characters");
    add_json_flag(wep, wep_json);
    wep->callback([&ctx] { ctx.exit_code = keys_wep(wep_json); });

    static WpaOptions wpa_options;
    auto *wpa = keys->add_subcommand(
        "wpa", "The WPA pre-shared key of a passphrase of 8 to 63 printable ASCII characters and an SSID, as a "
               "wpa_supplicant network block");
    auto *ssid = wpa->add_option("--ssid", wpa_options.ssid, "The network's SSID, 1 to 32 bytes (UTF-8 for text)");
    auto *ssid_hex = wpa->add_option("--ssid-hex", wpa_options.ssid_hex,
                                     "The SSID as hex digits, two per byte, for one that is not text "
                                     "(as 'zmr wlan scan --json' shows it in ssid_hex)");
    ssid->excludes(ssid_hex);
    add_json_flag(wpa, wpa_options.json);
    wpa->callback([&ctx, ssid, ssid_hex] {
        wpa_options.hex = ssid_hex->count() > 0;
        ctx.exit_code = ssid->count() + ssid_hex->count() == 0
                            ? usage_error("keys wpa", "name the network: --ssid NAME, or --ssid-hex HEX")
                            : keys_wpa(wpa_options);
    });
}

}  // namespace zmr::cli
