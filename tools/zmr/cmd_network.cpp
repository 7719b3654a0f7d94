// zmr net / net test: a configured device's addresses and connection state.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "args.h"
#include "cli.h"
#include "device_commands.h"
#include "io.h"
#include "output.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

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
    n.host_name = name;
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
}

}  // namespace zmr::cli
