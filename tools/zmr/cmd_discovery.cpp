// zmr discover / store / stored: device discovery and the stored list.
#include <algorithm>
#include <iostream>

#include "args.h"
#include "cli.h"
#include "device_view.h"
#include "io.h"
#include "output.h"
#include "search.h"
#include "secret.h"

namespace zmr::cli {
namespace {

// Shared by discover, store and stored; each caller appends its own advice after it, so the text
// ends without a full stop.
constexpr const char *kUnreadable =
    "the stored list cannot be read (damaged or not readable; the device library says why)";

// ---- zmr discover ------------------------------------------------------------

struct DiscoverOptions {
    // Addresses and the other search settings, passed whole to search().
    SearchOptions search;
    // Set by --no-stored; when true, the search result leaves the stored devices out.
    bool no_stored = false;
    bool json = false;
};

// Checks the addresses before any library session is opened, so a mistyped address exits with the
// usage code without touching the device library. It then searches and prints the result as JSON,
// a note or a table.
int discover(const DiscoverOptions &o) {
    // given is nullopt only when an address fails to parse; parse_addresses has already reported
    // why.
    const auto given = parse_addresses("discover", o.search.addresses);
    if (!given) return kExitUsage;
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::vector<zmrDeviceInfo> devices;
    // With no --address the search gets nullopt instead of an empty list. The fourth argument asks
    // for the stored devices unless --no-stored was given.
    switch (search("discover", o.search.addresses.empty() ? std::nullopt : given, o.search, !o.no_stored, devices)) {
    case SearchOutcome::Ok: break;
    case SearchOutcome::Failed: return kExitFailed;
    case SearchOutcome::StoredUnreadable:
        // The advice names the one combination that searches without reading the stored list.
        return fail("discover", std::string(kUnreadable) + "; --no-stored --address ADDRESS searches without it");
    }
    // The JSON form is an array even when nothing was found, so scripts need no special case.
    if (o.json) {
        ordered_json list = ordered_json::array();
        for (const zmrDeviceInfo &d : devices) list.push_back(discovered_json(d));
        print_json(list);
    } else if (devices.empty()) {
        print_empty_note("no devices found");
    } else {
        print_table(discovered_table(devices));
    }
    return kExitOk;
}

// ---- zmr store -----------------------------------------------------------------

struct StoreOptions {
    SearchOptions search;
    std::vector<std::string> devices;
    bool clear = false;
    bool add = false;
};

// A secret of one device, refused with the reason when it does not fit.
bool read_device_secret(const char *what, const std::string &name, size_t max, Secret &secret) {
    const SecretStatus st =
        read_secret(std::string(what) + " for " + name + " (Enter for none): ", max, secret);
    if (st == SecretStatus::Ok) return true;
    // End means the input ran out, e.g. piped input that holds the two lines of the first device
    // but none for the second.
    if (st == SecretStatus::End)
        fail("store", "the input ended before the password and key of " + name +
                          " (one line each per device, empty for none)");
    else
        fail("store", "the " + std::string(what == std::string("Password") ? "password" : "encryption key") + " of " +
                          name + " " + secret_problem(st, max));
    return false;
}

// Attaches the password and key read for one device.
int attach_secrets(zmrDeviceInfo &d, const std::string &name) {
    // The password is read before the key, which is the line order that piped input must follow.
    // Because || short-circuits, the key is not asked for once the password has been refused.
    Secret password, key;
    if (!read_device_secret("Password", name, zmrSTORED_PASSWORD_MAX, password) ||
        !read_device_secret("Encryption key", name, zmrSTORED_KEY_MAX, key))
        return kExitFailed;
    // The secrets go into the caller's copy d, which is the record store_devices later hands to
    // the store call.
    if (zmrStatus st = zmrDiscoverySetPassword(&d, password.c_str()); st != zmrOK)
        return report_failure("store: cannot set the password of " + name, st);
    if (zmrStatus st = zmrDiscoverySetEncryptionKey(&d, key.c_str()); st != zmrOK)
        return report_failure("store: cannot set the encryption key of " + name, st);
    return kExitOk;
}

// The library's refusal to store, in the user's words where it has a cause.
int store_failed(const std::string &what, zmrStatus st) {
    // Only these two statuses get a cause in the user's words; any other status goes to
    // report_failure with the what text alone.
    if (st == zmrERR_PERMISSION_DENIED)
        return report_failure(what + ": the device library cannot write the stored list (see its reason)", st);
    if (st == zmrERR_TIMEOUT)
        return report_failure(what + ": another program kept the stored list locked for 60 s", st);
    return report_failure(what, st);
}

int clear_stored(const StoreOptions &o) {
    // Checked before the library session opens, so mixing --clear with devices or --add is a usage
    // error even when the library is unavailable.
    if (!o.devices.empty() || o.add) return usage_error("store", "--clear takes neither devices nor --add");
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    // The count of zero replaces the list with an empty one; none only supplies a non-null pointer
    // to a value-initialized record.
    const zmrDeviceInfo none{};
    if (const zmrStatus st = zmrDiscoveryStoreDevices(&none, 0); st != zmrOK)
        return store_failed("store: cannot clear the stored list", st);
    io::write_stdout("stored list cleared\n");
    return kExitOk;
}

// "stored" for each device that the list holds after the write, read back:
// the device library keeps its changes when the access ends and cannot report
// a failure then.
int report_stored(const std::vector<zmrDeviceInfo> &chosen) {
    // Reads the list back the way list_stored does: a search with no addresses and zeroed options
    // that includes the stored devices.
    std::vector<zmrDeviceInfo> now;
    if (search("store", std::vector<zmrAddress>{}, SearchOptions{0, 0, {}}, true, now) != SearchOutcome::Ok)
        return fail("store", "the stored list cannot be read back, so whether the devices were stored is unknown");
    std::string out;
    bool lost = false;
    // Each chosen device is looked up with same_device. Devices stored earlier, such as those kept
    // by --add, are not printed.
    for (const zmrDeviceInfo &d : chosen) {
        const std::string name = args::device_name(d.ean_hi, d.ean_lo, d.serial);
        if (std::any_of(now.begin(), now.end(), [&](const zmrDeviceInfo &n) { return same_device(n, d); })) {
            out += "stored " + name + "  " + host_name(d) + "\n";
        } else {
            std::cerr << "zmr: store: " << name << " is not in the stored list after the write\n";
            lost = true;
        }
    }
    // The devices that were kept are printed even when another one was lost, before the failure is
    // reported.
    io::write_stdout(out);
    return lost ? fail("store", "the device library did not keep every device (see its reason)") : kExitOk;
}

// Works in stages, so that nothing is stored unless every earlier stage succeeds. It parses and
// de-duplicates the names, searches, matches each name to a device that answered, reads the
// secrets, then makes one store call and reads the list back.
int store_devices(const StoreOptions &o) {
    if (o.clear) return clear_stored(o);
    if (o.devices.empty()) return usage_error("store", "name the devices to store as EAN:SERIAL, or give --clear");
    std::vector<args::DeviceId> wanted;
    for (const std::string &text : o.devices) {
        std::string error;
        const auto id = args::parse_device_id(text, error);
        if (!id) return usage_error("store", error);
        // A name given twice is a usage error rather than being stored once; e.g.
        // 2012345200012:1001 listed twice stops here, before any search.
        if (std::any_of(wanted.begin(), wanted.end(), [&](const auto &w) { return w.name == id->name; }))
            return usage_error("store", id->name + " is named twice");
        wanted.push_back(*id);
    }
    const auto given = parse_addresses("store", o.search.addresses);
    if (!given) return kExitUsage;
    // The same rule as in discover: no --address gives nullopt, otherwise the parsed list.
    const auto where = o.search.addresses.empty() ? std::nullopt : given;

    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    // Stored devices are reported too: they may be stored again, and --add keeps them.
    std::vector<zmrDeviceInfo> found;
    switch (search("store", where, o.search, true, found)) {
    case SearchOutcome::Ok: break;
    case SearchOutcome::Failed: return kExitFailed;
    case SearchOutcome::StoredUnreadable:
        if (o.add)
            return fail("store", std::string(kUnreadable) +
                                     "; --add would lose the devices in it, so nothing was stored (a store "
                                     "without --add replaces the list and keeps the damaged one aside)");
        std::cerr << "zmr: store: " << kUnreadable << "; it is replaced by the devices named\n";
        // The second search leaves the stored devices out, so only devices that answer can be
        // chosen. The store call below without --add then replaces the unreadable list.
        if (search("store", where, o.search, false, found) != SearchOutcome::Ok) return kExitFailed;
        break;
    }

    std::vector<zmrDeviceInfo> chosen;
    bool missing = false;
    // Every name that did not answer is reported before giving up, so the user sees all of them in
    // one run.
    for (const args::DeviceId &w : wanted) {
        // A device that is only stored did not answer: the README promises to
        // store none of those.
        const auto it = std::find_if(found.begin(), found.end(), [&](const zmrDeviceInfo &d) {
            return cli::found(d) && d.ean_hi == w.ean.hi && d.ean_lo == w.ean.lo && d.serial == w.serial;
        });
        if (it == found.end()) {
            std::cerr << "zmr: store: " << w.name << " did not answer and is not stored\n";
            missing = true;
        } else {
            chosen.push_back(*it);
        }
    }
    // Secrets are asked for only after every named device has answered, so nobody types passwords
    // for a store that would be refused anyway.
    if (missing) return fail("store", "nothing was stored");
    // wanted and chosen are index-aligned here: with no name missing, each name added exactly one
    // device in order, so chosen[i] belongs to wanted[i].name.
    for (size_t i = 0; i < chosen.size(); ++i)
        if (const int rc = attach_secrets(chosen[i], wanted[i].name); rc != kExitOk) return rc;

    // --add merges inside the device library's exclusive access: adders in
    // other processes cannot drop each other's devices.
    const zmrStatus st = o.add ? zmrDiscoveryStoreDevicesEx(chosen.data(), uint32_t(chosen.size()), zmrSTORE_ADD)
                               : zmrDiscoveryStoreDevices(chosen.data(), uint32_t(chosen.size()));
    // Tested before store_failed, which has no words of its own for this status.
    if (st == zmrERR_OUT_OF_SPACE)
        return fail("store", "the stored list holds at most " + std::to_string(zmrMAX_DEVICES) +
                                 " devices; nothing was stored");
    if (st != zmrOK) return store_failed("store: cannot store the devices", st);
    // After zmrOK, the exit code comes from the read-back check, not from the store call.
    return report_stored(chosen);
}

// ---- zmr stored ------------------------------------------------------------------

// The public interface reads the stored list through a search that reaches no
// device but reports the stored ones.
int list_stored(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::vector<zmrDeviceInfo> devices;
    switch (search("stored", std::vector<zmrAddress>{}, SearchOptions{0, 0, {}}, true, devices)) {
    case SearchOutcome::Ok: break;
    case SearchOutcome::Failed: return kExitFailed;
    case SearchOutcome::StoredUnreadable: return fail("stored", kUnreadable);
    }
    if (json) {
        ordered_json list = ordered_json::array();
        for (const zmrDeviceInfo &d : devices) list.push_back(stored_json(d));
        print_json(list);
    } else if (devices.empty()) {
        print_empty_note("no stored devices");
    } else {
        print_table(stored_table(devices));
    }
    return kExitOk;
}

}  // namespace

void add_discovery_commands(CLI::App &app, Context &ctx) {
    // The option structs are static because CLI11 binds options to them by reference, and the
    // callbacks read them after this function has returned. ctx is captured by reference, so it
    // must outlive the parse.
    static DiscoverOptions discover_options;
    auto *disc = app.add_subcommand("discover", "Search for devices and list them with the stored ones");
    add_search_options(disc, discover_options.search);
    disc->add_flag("--no-stored", discover_options.no_stored, "list only the devices that answer, not the stored ones");
    add_json_flag(disc, discover_options.json);
    disc->callback([&ctx] { ctx.exit_code = discover(discover_options); });

    static StoreOptions store_options;
    auto *store = app.add_subcommand(
        "store",
        "Search, then store the named devices as the machine's device list. Each device's password and "
        "encryption key are asked for without echo on a terminal, else read from standard input as two "
        "lines per device (empty for none)");
    add_search_options(store, store_options.search);
    // DEVICE accepts any number of values; store_devices checks them, not the parser.
    store->add_option("DEVICE", store_options.devices, "a device to store, as EAN:SERIAL (e.g. 2012345200012:1001)");
    store->add_flag("--add", store_options.add, "keep the devices stored so far and add these");
    // Conflicts between --clear and the other arguments are found in clear_stored, not by the
    // parser.
    store->add_flag("--clear", store_options.clear, "empty the stored list");
    store->callback([&ctx] { ctx.exit_code = store_devices(store_options); });

    // stored has only the JSON flag, so a plain static bool serves as its options.
    static bool stored_as_json = false;
    auto *stored_cmd = app.add_subcommand("stored", "List the stored devices");
    add_json_flag(stored_cmd, stored_as_json);
    stored_cmd->callback([&ctx] { ctx.exit_code = list_stored(stored_as_json); });
}

}  // namespace zmr::cli
