// zmr discover / store / stored: device discovery and the stored list.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "devicelibs/product_range.h"
#include "args.h"
#include "io.h"
#include "os.h"
#include "output.h"
#include "secret.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

constexpr uint32_t kMaxDevices = zmrMAX_DEVICES;
// Refuse what the stored list would cut short instead of storing it.
constexpr size_t kMaxPassword = zmrSTORED_PASSWORD_MAX;
constexpr size_t kMaxKey = zmrSTORED_KEY_MAX;

struct SearchOptions {
    uint32_t timeout_ms = 2000;
    uint32_t delay_ms = 100;
    std::vector<std::string> addresses;
};

// The options every searching subcommand shares.
void add_search_options(CLI::App *cmd, SearchOptions &o) {
    cmd->add_option("--timeout", o.timeout_ms, "time the devices have to answer, in ms (0-10000)")
        ->check(CLI::Range(0u, 10000u))
        ->capture_default_str();
    cmd->add_option("--delay", o.delay_ms, "delay of the search, in ms (0-10000)")
        ->check(CLI::Range(0u, 10000u))
        ->capture_default_str();
    cmd->add_option("--address", o.addresses,
                    "IPv4 address to search at, repeatable: a broadcast address (192.168.1.255, "
                    "255.255.255.255) or a device's own address. Default: the broadcast addresses "
                    "of the local networks and the addresses of the stored devices")
        ->allow_extra_args(false);  // one address per --address, so device names that follow stay apart
}

// Strict dotted quad; the library's own parser is lenient about extra text.
bool parse_ipv4(const std::string &text, zmrAddress &out) {
    zmrAddress a{};
    a.type = zmrAddressTypeIPV4;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (pos >= text.size() || text[pos++] != '.')) return false;
        unsigned value = 0, digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + unsigned(text[pos++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        a.address[part] = uint8_t(value);
    }
    if (pos != text.size()) return false;
    out = a;
    return true;
}

// "a.b.c.d" of an address record, whatever its type.
std::string ipv4_text(const zmrAddress &a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.address[0], a.address[1], a.address[2], a.address[3]);
    return text;
}

// A device text field up to its terminator, never beyond the field.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// The family name the product range gives an EAN.
const char *family_name(uint32_t ean_hi, uint32_t ean_lo) {
    switch (zmr::products::product_family(ean_hi, ean_lo)) {
    case zmr::products::kFamilyWirelink: return "wirelink";
    case zmr::products::kFamilyStormwing: return "stormwing";
    default: return "unknown";
    }
}

// The device's host name, "-" if the library has none for it.
std::string host_name(const zmrDeviceInfo &d) {
    char name[32];
    return zmrHostName(d.ean_hi, d.ean_lo, d.serial, name, sizeof name) == zmrOK ? name : "-";
}

// A spinner on stderr while the search runs; shown only on a terminal.
class Progress {
public:
    explicit Progress(bool shown) {
        if (shown) thread_ = std::thread([this] { spin(); });
    }
    ~Progress() { stop(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
            std::cerr << "\r\033[K" << std::flush;
        }
    }

private:
    void spin() {
        static const char kMarks[] = {'|', '/', '-', '\\'};
        std::unique_lock<std::mutex> lock(mutex_);
        for (unsigned i = 0; !done_; ++i) {
            std::cerr << "\rsearching " << kMarks[i % 4] << std::flush;
            wake_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Closes the discovery session on every way out.
class Session {
public:
    zmrStatus open() { return zmrDiscoveryOpen(&handle_); }
    ~Session() {
        if (handle_ >= 0) zmrDiscoveryClose(handle_);
    }
    zmrDiscoveryHandle handle() const { return handle_; }

private:
    zmrDiscoveryHandle handle_ = -1;
};

// The addresses to search at: those given, else the library's defaults.
std::optional<std::vector<zmrAddress>> search_addresses(const std::string &cmd, const SearchOptions &o) {
    std::vector<zmrAddress> list;
    for (const std::string &text : o.addresses) {
        zmrAddress a{};
        if (!parse_ipv4(text, a)) {
            std::cerr << "zmr: " << cmd << ": '" << text << "' is not an IPv4 address such as 192.168.1.255\n";
            return std::nullopt;
        }
        list.push_back(a);
    }
    if (!o.addresses.empty()) return list;
    list.assign(kMaxDevices, zmrAddress{});
    uint32_t count = 0;
    const zmrStatus st = zmrDiscoveryGetDefaultAddresses(list.data(), uint32_t(list.size()), &count, 3);
    if (st != zmrOK) {
        report_failure(cmd + ": cannot list the default search addresses", st);
        return std::nullopt;
    }
    list.resize(count);
    if (list.empty()) {
        // No network to broadcast on and nothing stored: ask everybody.
        std::cerr << "zmr: " << cmd << ": no local network found; searching at 255.255.255.255\n";
        zmrAddress all{};
        parse_ipv4("255.255.255.255", all);
        list.push_back(all);
    }
    return list;
}

// One search; the results in the library's order. nullopt after a failure
// was reported.
std::optional<std::vector<zmrDeviceInfo>> search(const std::string &cmd, const std::vector<zmrAddress> &addresses,
                                                 uint32_t delay_ms, uint32_t timeout_ms, bool report_stored) {
    Session session;
    zmrStatus st = session.open();
    if (st != zmrOK) {
        report_failure(cmd + ": cannot open a discovery session", st);
        return std::nullopt;
    }
    static const zmrAddress kNone{};
    st = zmrDiscoverySetAddresses(session.handle(), addresses.empty() ? &kNone : addresses.data(),
                                  uint32_t(addresses.size()));
    if (st != zmrOK) {
        report_failure(cmd + ": cannot set the search addresses", st);
        return std::nullopt;
    }
    {
        Progress progress(!addresses.empty() && os::is_terminal(os::Stream::Err));
        st = zmrDiscoveryStartEx(session.handle(), delay_ms, timeout_ms, report_stored ? 1 : 0);
    }
    if (st != zmrOK) {
        report_failure(cmd + ": the search failed", st);
        return std::nullopt;
    }
    std::vector<zmrDeviceInfo> results;
    for (;;) {
        zmrDeviceInfo info{};
        st = zmrDiscoveryGetResults(session.handle(), &info);
        if (st == zmrERR_NO_RESULTS || (st == zmrERR_OUT_OF_SPACE && results.size() == kMaxDevices)) break;
        if (st != zmrOK) {
            report_failure(cmd + ": cannot read the results", st);
            return std::nullopt;
        }
        results.push_back(info);
    }
    return results;
}

// Whether the device answered this search / is in the stored list.
bool found(const zmrDeviceInfo &d) { return (d.flags & zmrDEVICE_FLAG_FOUND) != 0; }
bool stored(const zmrDeviceInfo &d) { return (d.flags & zmrDEVICE_FLAG_STORED) != 0; }

// What names and places a device, the start of every --json object.
ordered_json identity_json(const zmrDeviceInfo &d) {
    ordered_json j;
    j["ean"] = args::format_ean(d.ean_hi, d.ean_lo);
    j["serial"] = d.serial;
    j["host_name"] = host_name(d);
    j["address"] = ipv4_text(d.device_address);
    j["family"] = family_name(d.ean_hi, d.ean_lo);
    return j;
}

// One discovered device for --json.
ordered_json device_json(const zmrDeviceInfo &d) {
    ordered_json j = identity_json(d);
    j["found"] = found(d);
    j["stored"] = stored(d);
    // A device that did not answer reports no state, mode or peer.
    j["state"] = d.reply_state == 0 ? ordered_json() : ordered_json(d.reply_state - 1);
    j["mode"] = found(d) ? ordered_json(d.reply_mode) : ordered_json();
    j["peer_address"] = found(d) ? ordered_json(ipv4_text(d.peer_address)) : ordered_json();
    j["reply_values"] = {d.reply_values[0], d.reply_values[1], d.reply_values[2]};
    j["device_kind"] = d.device_kind;
    j["device_text_1"] = field_text(d.device_text_1);
    j["device_text_2"] = field_text(d.device_text_2);
    return j;
}

// ---- zmr discover ------------------------------------------------------------

struct DiscoverOptions {
    SearchOptions search;
    bool no_stored = false;
    bool json = false;
};

// zmr discover; returns the exit code.
int discover(const DiscoverOptions &o) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    const auto addresses = search_addresses("discover", o.search);
    if (!addresses) return o.search.addresses.empty() ? kExitFailed : kExitUsage;
    const auto results = search("discover", *addresses, o.search.delay_ms, o.search.timeout_ms, !o.no_stored);
    if (!results) return kExitFailed;
    if (o.json) {
        ordered_json list = ordered_json::array();
        for (const zmrDeviceInfo &d : *results) list.push_back(device_json(d));
        print_json(list);
        return kExitOk;
    }
    if (results->empty()) {
        std::cout << "no devices found\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {
        {"EAN", "SERIAL", "HOST NAME", "ADDRESS", "FAMILY", "FOUND", "STORED", "STATE"}};
    for (const zmrDeviceInfo &d : *results)
        rows.push_back({args::format_ean(d.ean_hi, d.ean_lo), std::to_string(d.serial), host_name(d),
                        ipv4_text(d.device_address), family_name(d.ean_hi, d.ean_lo), found(d) ? "yes" : "no",
                        stored(d) ? "yes" : "no", d.reply_state == 0 ? "-" : std::to_string(d.reply_state - 1)});
    print_table(rows);
    return kExitOk;
}

// ---- zmr store -----------------------------------------------------------------

struct StoreOptions {
    SearchOptions search;
    std::vector<std::string> devices;
    bool clear = false;
    bool add = false;
};

struct Wanted {
    uint32_t ean_hi, ean_lo, serial;
    std::string name;
};

// Parses EAN:SERIAL; false, with the message, for anything else.
bool parse_wanted(const std::string &text, Wanted &w, std::string &error) {
    const auto id = args::parse_device_id(text, error);
    if (!id) return false;
    w = Wanted{id->ean.hi, id->ean.lo, id->serial, id->name};
    return true;
}

// Attaches the password and key read for one device.
int attach_secrets(zmrDeviceInfo &d, const std::string &name) {
    Secret password, key;
    SecretStatus st = read_secret("Password for " + name + " (Enter for none): ", kMaxPassword, password);
    if (st != SecretStatus::Ok) {
        if (st == SecretStatus::End)
            return fail("store", "the input ended before the password and key of " + name +
                                     " (one line each per device, empty for none)");
        return fail("store", "the password of " + name + " " + secret_problem(st, kMaxPassword));
    }
    st = read_secret("Encryption key for " + name + " (Enter for none): ", kMaxKey, key);
    if (st != SecretStatus::Ok) {
        if (st == SecretStatus::End)
            return fail("store", "the input ended before the password and key of " + name +
                                     " (one line each per device, empty for none)");
        return fail("store", "the encryption key of " + name + " " + secret_problem(st, kMaxKey));
    }
    if (zmrStatus rc = zmrDiscoverySetPassword(&d, password.c_str()); rc != zmrOK)
        return report_failure("store: cannot set the password of " + name, rc);
    if (zmrStatus rc = zmrDiscoverySetEncryptionKey(&d, key.c_str()); rc != zmrOK)
        return report_failure("store: cannot set the encryption key of " + name, rc);
    return kExitOk;
}

// Same EAN and serial.
bool same_device(const zmrDeviceInfo &d, const Wanted &w) {
    return d.ean_hi == w.ean_hi && d.ean_lo == w.ean_lo && d.serial == w.serial;
}

// zmr store; returns the exit code.
int store_devices(const StoreOptions &o) {
    if (o.clear) {
        if (!o.devices.empty() || o.add) {
            std::cerr << "zmr: store: --clear takes neither devices nor --add\n";
            return kExitUsage;
        }
        LibrarySession lib;
        if (!lib.ok()) return kExitFailed;
        const zmrDeviceInfo none{};
        const zmrStatus st = zmrDiscoveryStoreDevices(&none, 0);
        if (st != zmrOK) return report_failure("store: cannot clear the stored list", st);
        std::cout << "stored list cleared\n";
        return kExitOk;
    }
    if (o.devices.empty()) {
        std::cerr << "zmr: store: name the devices to store as EAN:SERIAL, or give --clear\n";
        return kExitUsage;
    }
    std::vector<Wanted> wanted;
    for (const std::string &text : o.devices) {
        Wanted w{};
        std::string error;
        if (!parse_wanted(text, w, error)) return usage_error("store", error);
        for (const Wanted &earlier : wanted)
            if (earlier.name == w.name) {
                std::cerr << "zmr: store: " << w.name << " is named twice\n";
                return kExitUsage;
            }
        wanted.push_back(w);
    }

    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    const auto addresses = search_addresses("store", o.search);
    if (!addresses) return o.search.addresses.empty() ? kExitFailed : kExitUsage;
    // Stored devices are reported too: they may be stored again, and --add keeps them.
    const auto results = search("store", *addresses, o.search.delay_ms, o.search.timeout_ms, true);
    if (!results) return kExitFailed;

    std::vector<zmrDeviceInfo> chosen;
    bool missing = false;
    for (const Wanted &w : wanted) {
        const auto it = std::find_if(results->begin(), results->end(),
                                     [&w](const zmrDeviceInfo &d) { return same_device(d, w); });
        if (it == results->end()) {
            std::cerr << "zmr: store: " << w.name << " did not answer and is not stored\n";
            missing = true;
        } else {
            chosen.push_back(*it);
        }
    }
    if (missing) {
        std::cerr << "zmr: store: nothing was stored\n";
        return kExitFailed;
    }

    for (size_t i = 0; i < chosen.size(); ++i)
        if (const int rc = attach_secrets(chosen[i], wanted[i].name); rc != kExitOk) return rc;

    std::vector<zmrDeviceInfo> list;
    if (o.add) {
        // Keep the stored devices in their order; a device named again takes its place.
        for (const zmrDeviceInfo &d : *results) {
            if (!stored(d)) continue;
            size_t i = 0;
            while (i < wanted.size() && !same_device(d, wanted[i])) ++i;
            list.push_back(i < wanted.size() ? chosen[i] : d);
        }
        for (size_t i = 0; i < wanted.size(); ++i)
            if (std::none_of(list.begin(), list.end(), [&](const zmrDeviceInfo &d) { return same_device(d, wanted[i]); }))
                list.push_back(chosen[i]);
    } else {
        list = chosen;
    }
    const zmrStatus st = zmrDiscoveryStoreDevices(list.data(), uint32_t(list.size()));
    if (st != zmrOK) return report_failure("store: cannot store the devices", st);
    for (const zmrDeviceInfo &d : list)
        std::cout << "stored " << args::device_name(d.ean_hi, d.ean_lo, d.serial) << "  " << host_name(d) << '\n';
    return kExitOk;
}

// ---- zmr stored ------------------------------------------------------------------

// The public interface reads the stored list through a search that reaches no
// device but reports the stored ones.
int list_stored(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    const auto results = search("stored", {}, 0, 0, true);
    if (!results) return kExitFailed;
    if (json) {
        ordered_json list = ordered_json::array();
        for (const zmrDeviceInfo &d : *results) {
            ordered_json j = identity_json(d);
            j["password"] = d.password_record[0] != 0;
            j["key"] = d.key_record[0] != 0;
            j["device_kind"] = d.device_kind;
            j["device_text_1"] = field_text(d.device_text_1);
            j["device_text_2"] = field_text(d.device_text_2);
            list.push_back(std::move(j));
        }
        print_json(list);
        return kExitOk;
    }
    if (results->empty()) {
        std::cout << "no stored devices\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {{"EAN", "SERIAL", "HOST NAME", "ADDRESS", "FAMILY", "PASSWORD", "KEY"}};
    for (const zmrDeviceInfo &d : *results)
        rows.push_back({args::format_ean(d.ean_hi, d.ean_lo), std::to_string(d.serial), host_name(d),
                        ipv4_text(d.device_address), family_name(d.ean_hi, d.ean_lo),
                        d.password_record[0] != 0 ? "set" : "-", d.key_record[0] != 0 ? "set" : "-"});
    print_table(rows);
    return kExitOk;
}

}  // namespace

void add_discovery_commands(CLI::App &app, Context &ctx) {
    static DiscoverOptions discover_options;
    auto *disc = app.add_subcommand("discover", "Search for devices and list them with the stored ones");
    add_search_options(disc, discover_options.search);
    disc->add_flag("--no-stored", discover_options.no_stored, "list only the devices that answer, not the stored ones");
    disc->add_flag("--json", discover_options.json, "print the devices as JSON");
    disc->callback([&ctx] { ctx.exit_code = discover(discover_options); });

    static StoreOptions store_options;
    auto *store = app.add_subcommand(
        "store",
        "Search, then store the named devices as the machine's device list. Each device's password and "
        "encryption key are asked for without echo on a terminal, else read from standard input as two "
        "lines per device (empty for none)");
    add_search_options(store, store_options.search);
    store->add_option("DEVICE", store_options.devices, "a device to store, as EAN:SERIAL (e.g. 2012345200012:1001)");
    store->add_flag("--add", store_options.add, "keep the devices stored so far and add these");
    store->add_flag("--clear", store_options.clear, "empty the stored list");
    store->callback([&ctx] { ctx.exit_code = store_devices(store_options); });

    static bool stored_json = false;
    auto *stored_cmd = app.add_subcommand("stored", "List the stored devices");
    stored_cmd->add_flag("--json", stored_json, "print the devices as JSON");
    stored_cmd->callback([&ctx] { ctx.exit_code = list_stored(stored_json); });
}

}  // namespace zmr::cli
