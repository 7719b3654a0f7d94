// zmr net / net test: a configured device's addresses and connection state.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli.h"
#include "device_commands.h"
#include "io.h"
#include "network_view.h"
#include "output.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

// ---- zmr net -------------------------------------------------------------------

// A small bar per value: RSSI from -100 dBm (empty) to -20 dBm (full), RTT
// against the largest value of the list.
std::string bar(int32_t value, int32_t low, int32_t high) {
    // Example: RSSI -60 between -100 and -20 gives (40 * 30) / 80 = 15 '#'. Values outside the
    // range are clamped first, so -110 gives no bar and -10 a full one.
    constexpr int kWidth = 30;
    // An empty or inverted range returns no bar, so the division below never divides by zero.
    if (high <= low) return "";
    const int32_t clamped = std::clamp(value, low, high);
    return std::string(size_t((clamped - low) * kWidth / (high - low)), '#');
}

// chart is true only when standard output is a terminal. Otherwise RSSI and RTT go into the main
// table as space-separated lists.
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
    // Joins the values with single spaces; an empty list shows as "-".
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
    // With chart set, the main table is printed without RSSI and RTT. A second table follows with
    // one row per value, labelled on its first row only.
    print_table(rows);
    std::vector<std::vector<std::string>> chart_rows;
    for (size_t i = 0; i < n.rssi.size(); ++i)
        chart_rows.push_back({i == 0 ? "RSSI" : "", std::to_string(n.rssi[i]), bar(n.rssi[i], -100, -20)});
    // Starting at 1 keeps the range positive when every RTT is zero or the list is empty; the
    // largest RTT gets a full bar.
    int32_t rtt_max = 1;
    for (const int32_t x : n.rtt) rtt_max = std::max(rtt_max, x);
    for (size_t i = 0; i < n.rtt.size(); ++i)
        chart_rows.push_back({i == 0 ? "RTT" : "", std::to_string(n.rtt[i]), bar(n.rtt[i], 0, rtt_max)});
    // Rows for empty lists are appended after all value rows, so an empty RSSI list shows its "-"
    // row below the RTT rows.
    if (n.rssi.empty()) chart_rows.push_back({"RSSI", "-", ""});
    if (n.rtt.empty()) chart_rows.push_back({"RTT", "-", ""});
    print_table(chart_rows);
}

struct NetOptions {
    // -1 means no channel was given; show_net and the test callback turn that into a usage error.
    int32_t channel = -1;
    bool json = false;
    // Filled only by the test callback, after it has checked the word.
    std::string test_switch;  // zmr net test: "on" or "off"
};

// Opens the library, then a configuration session on the channel. read_net names its failing step
// in step, which becomes part of the message.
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

// Expects a channel and a checked switch; the test callback ensures both before calling.
int net_test(const NetOptions &o) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    if (const int rc = open_session("net test", o.channel, session); rc != kExitOk) return rc;
    // Any word other than "on" would switch the test off, which is why the callback accepts only
    // on or off.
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
    // Allows net alone, or net followed by one subcommand.
    net->require_subcommand(0, 1);
    net->callback([&ctx, net] {
        // When test was given, net's own callback does nothing, so the test command alone sets the
        // exit code.
        if (net->get_subcommands().empty()) ctx.exit_code = show_net(net_options);
    });

    // zmr net test CHANNEL on|off, also typed as zmr net CHANNEL test on|off:
    // the channel here is optional, the switch not (the parser gives a lone
    // word to the switch). The switch's type name lists its values for the
    // generated completions; the callback checks them in the user's words.
    static int32_t test_channel = -1;
    static std::string test_switch;
    auto *test = net->add_subcommand("test", "Switch the device's connection test on or off");
    test->positionals_at_end();
    add_channel(test, test_channel);
    test->add_option("on|off", test_switch, "Whether the test runs: on or off")->required()->type_name("{on,off}");
    test->callback([&ctx] {
        NetOptions o;
        // A channel given after test takes precedence over one given to net.
        o.channel = test_channel >= 0 ? test_channel : net_options.channel;
        if (o.channel < 0) {
            ctx.exit_code = usage_error("net test", "name the channel and the switch: zmr net test CHANNEL on|off");
            return;
        }
        if (test_switch != "on" && test_switch != "off") {
            ctx.exit_code = usage_error("net test", "'" + test_switch + "' is neither on nor off");
            return;
        }
        o.test_switch = test_switch;
        ctx.exit_code = net_test(o);
    });
}

}  // namespace zmr::cli
