// The JSON API under the page (docs/ui.md): the same library calls and the
// same JSON shapes as the zmr subcommands' --json.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <httplib.h>

#include "../args.h"
#include "../cli.h"
#include "common/wipe.h"
#include "../device_view.h"
#include "../fleet.h"
#include "../network_view.h"
#include "../output.h"
#include "../search.h"
#include "config_access.h"
#include "request_body.h"
#include "server.h"

namespace zmr::cli::ui {
namespace {

using httplib::Request;
using httplib::Response;

// The longest passphrase in bytes that the key routes accept. secret_member enforces it before
// parse_input applies the rules of the requested kind.
constexpr size_t kMaxPassphrase = 63;

// The body as JSON, wiped with what was parsed from it when the handler ends.
// The request object itself is not const: httplib only hands it over so.
WipedBody body(const Request &req) { return WipedBody(const_cast<std::string &>(req.body)); }

// A member of the body: absent gives fallback; the wrong type is refused.
std::string text_member(const Json &j, const char *name, const std::string &fallback = "") {
    // Null counts as absent, so {"name": null} gives the fallback. Any other non-text, such as 5,
    // is a 400.
    if (!j.contains(name) || j[name].is_null()) return fallback;
    if (!j[name].is_string()) throw ApiError{400, std::string("'") + name + "' must be a text"};
    return j[name].get<std::string>();
}

int64_t number_member(const Json &j, const char *name, int64_t min, int64_t max, int64_t fallback) {
    if (!j.contains(name) || j[name].is_null()) return fallback;
    // The integer test comes first, so 2.5 or "5" fail before any get. The bounds are inclusive:
    // timeout_ms 10001 gives "'timeout_ms' must be a whole number from 0 to 10000".
    if (!j[name].is_number_integer() || j[name].get<int64_t>() < min || j[name].get<int64_t>() > max)
        throw ApiError{400, std::string("'") + name + "' must be a whole number from " + std::to_string(min) + " to " +
                                std::to_string(max)};
    return j[name].get<int64_t>();
}

int32_t channel_of(const Request &req) {
    std::string error;
    // matches[1] is the (\d+) group of the route. A number the channel parser refuses is a 404,
    // since the path then names no channel.
    const auto channel = args::parse_channel(req.matches[1].str(), error);
    if (!channel) throw ApiError{404, error};
    return *channel;
}

// A text of the body where it lies, so that no copy escapes the body's wipe.
const std::string &text_ref(const Json &j, const char *name) {
    // A static empty text gives absent members a reference that outlives the call; callers see it
    // as an empty secret.
    static const std::string none;
    if (!j.contains(name) || j[name].is_null()) return none;
    if (!j[name].is_string()) throw ApiError{400, std::string("'") + name + "' must be a text"};
    // get_ref hands out the string inside the parsed body, so checks and library calls read the
    // very bytes the body's wipe covers.
    return j[name].get_ref<const std::string &>();
}

// A secret, checked where it lies; what names it in the errors ("the password").
const std::string &checked_secret(const std::string &value, const std::string &what, size_t max) {
    // Length is tested first, in bytes. A NUL is refused because c_str() would end the secret
    // there once it reaches the library.
    if (value.size() > max) throw ApiError{400, what + " is longer than " + std::to_string(max) + " bytes"};
    if (value.find('\0') != std::string::npos) throw ApiError{400, what + " contains a NUL byte"};
    return value;
}

// A secret of the body, checked, where it lies.
const std::string &secret_member(const Json &j, const char *name, size_t max) {
    return checked_secret(text_ref(j, name), std::string("the ") + name, max);
}

// A failure of a library call, with the message the command would print.
[[noreturn]] void library_failed(const std::string &what, zmrStatus st) {
    // The capture turns report_failure's stderr line into the text of the 502. The status goes
    // along as "status" so the page can tell failures apart.
    MessageCapture capture;
    report_failure(what, st);
    throw ApiError{502, capture.text(), Json{{"status", st}}};
}

// ---- devices -------------------------------------------------------------------

void discover(const Request &req, Response &res) {
    WipedBody b = body(req);
    const Json &j = b.json();
    SearchOptions o;
    // Only the timeout comes from the body; the delay keeps its SearchOptions default.
    o.timeout_ms = uint32_t(number_member(j, "timeout_ms", 0, 10000, o.timeout_ms));
    std::optional<std::vector<zmrAddress>> where;
    if (j.contains("addresses")) {
        if (!j["addresses"].is_array()) throw ApiError{400, "'addresses' must be a list of IPv4 addresses"};
        for (const auto &a : j["addresses"]) {
            if (!a.is_string()) throw ApiError{400, "'addresses' must be a list of IPv4 addresses"};
            o.addresses.push_back(a.get<std::string>());
        }
    }
    // Created before parse_addresses, so its usage error, and any failure message from search,
    // becomes the reply text instead of a stderr line.
    MessageCapture capture;
    const auto given = parse_addresses("discover", o.addresses);
    if (!given) throw ApiError{400, capture.text()};
    // An empty "addresses" list leaves where unset, so the defaults are searched. Passing the
    // empty list itself would search nowhere.
    if (!o.addresses.empty()) where = given;
    std::vector<zmrDeviceInfo> devices;
    // with_stored is true, so stored devices appear in the list too, each shaped by
    // discovered_json.
    switch (search("discover", where, o, true, devices)) {
    case SearchOutcome::Ok: break;
    case SearchOutcome::Failed: throw ApiError{502, capture.text()};
    case SearchOutcome::StoredUnreadable: throw ApiError{502, "the device library cannot read the stored list"};
    }
    Json list = Json::array();
    for (const zmrDeviceInfo &d : devices) list.push_back(discovered_json(d));
    send_json(res, list);
}

// The stored list through a search that reaches no device.
std::vector<zmrDeviceInfo> stored_devices(bool &unreadable) {
    MessageCapture capture;
    std::vector<zmrDeviceInfo> devices;
    unreadable = false;
    // Empty addresses with zero delay and timeout reach no device and report only the stored list.
    // Unreadable is a flag, not a throw, so callers that only list what is stored can go on with
    // an empty list.
    switch (search("stored", std::vector<zmrAddress>{}, SearchOptions{0, 0, {}}, true, devices)) {
    case SearchOutcome::Ok: break;
    case SearchOutcome::Failed: throw ApiError{502, capture.text()};
    case SearchOutcome::StoredUnreadable: unreadable = true; break;
    }
    return devices;
}

void stored(const Request &, Response &res) {
    bool unreadable = false;
    const auto devices = stored_devices(unreadable);
    // Here an unreadable list is an error, unlike in the listings of store and service.
    if (unreadable) throw ApiError{502, "the device library cannot read the stored list"};
    Json list = Json::array();
    for (const zmrDeviceInfo &d : devices) list.push_back(stored_json(d));
    send_json(res, list);
}

// {"devices": [{"ean", "serial", "password", "key"}...], "add": bool}: the
// rules of zmr store, with the secrets from the body.
void store(const Request &req, Response &res) {
    WipedBody b = body(req);
    Json &j = b.json();
    const bool add = j.value("add", false);
    if (!j.contains("devices") || !j["devices"].is_array() || j["devices"].empty())
        throw ApiError{400, "name the devices to store"};
    struct Wanted {
        args::DeviceId id;
        // These are references, not copies: password and key live in the body, which outlives this
        // vector.
        const std::string &password, &key;
    };
    std::vector<Wanted> wanted;
    for (auto &d : j["devices"]) {
        // Every entry is checked before any search, so a bad entry costs no network time.
        if (!d.is_object()) throw ApiError{400, "each device is an object with 'ean' and 'serial'"};
        std::string error;
        // The EAN may come as an unsigned JSON number or as text; both end up as the text half of
        // "EAN:SERIAL".
        const std::string ean = d.contains("ean") && d["ean"].is_number_unsigned() ? std::to_string(d["ean"].get<uint64_t>())
                                                                                   : text_member(d, "ean");
        const auto serial = number_member(d, "serial", 0, 0xFFFFFFFFll, -1);
        const auto id = args::parse_device_id(ean + ":" + std::to_string(serial), error);
        // Without a serial, the text parsed is "EAN:-1". If the parser accepts it, the reply says
        // the serial is missing; otherwise it gives the parser's error.
        if (!id || serial < 0) throw ApiError{400, id ? "a device lacks its serial number" : error};
        // Two entries with the same parsed name are refused before anything is searched or stored.
        for (const Wanted &w : wanted)
            if (w.id.name == id->name) throw ApiError{400, id->name + " is named twice"};
        // Both secrets stay references into the body, limited by the library's stored-password and
        // stored-key maxima. An absent one is the empty text.
        Wanted w{*id, secret_member(d, "password", zmrSTORED_PASSWORD_MAX), secret_member(d, "key", zmrSTORED_KEY_MAX)};
        wanted.push_back(std::move(w));
    }
    MessageCapture capture;
    std::vector<zmrDeviceInfo> found;
    // A full default search, stored devices included, supplies the current records in which the
    // named devices must be found.
    switch (search("store", std::nullopt, SearchOptions{}, true, found)) {
    case SearchOutcome::Ok: break;
    case SearchOutcome::Failed: throw ApiError{502, capture.text()};
    case SearchOutcome::StoredUnreadable:
        // Adding needs the old list to merge with, so it is refused. Replacing can go on with a
        // search that leaves the stored list out.
        if (add) throw ApiError{502, "the device library cannot read the stored list; adding would lose it"};
        if (search("store", std::nullopt, SearchOptions{}, false, found) != SearchOutcome::Ok)
            throw ApiError{502, capture.text()};
        break;
    }
    // The devices with their password and key set, wiped on every path.
    struct Chosen {
        std::vector<zmrDeviceInfo> list;
        ~Chosen() { common::secure_wipe(list.data(), list.size() * sizeof(zmrDeviceInfo)); }
    } chosen;
    // The vector is reserved for all devices up front, so emplace_back never moves records
    // carrying secrets. The wipe covers size() records.
    chosen.list.reserve(wanted.size());  // no reallocation leaves a copy behind
    for (Wanted &w : wanted) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const zmrDeviceInfo &d) {
            // Only records that pass cli::found can match, by both EAN halves and the serial.
            return cli::found(d) && d.ean_hi == w.id.ean.hi && d.ean_lo == w.id.ean.lo && d.serial == w.id.serial;
        });
        // The throw comes before any store call, so one missing device stores nothing.
        if (it == found.end()) throw ApiError{409, w.id.name + " did not answer; nothing was stored"};
        zmrDeviceInfo &d = chosen.list.emplace_back(*it);
        const zmrStatus sp = zmrDiscoverySetPassword(&d, w.password.c_str());
        const zmrStatus sk = zmrDiscoverySetEncryptionKey(&d, w.key.c_str());
        // Both setters run before either status is checked, and a password failure is reported
        // ahead of a key failure.
        if (sp != zmrOK) library_failed("cannot set the password of " + w.id.name, sp);
        if (sk != zmrOK) library_failed("cannot set the encryption key of " + w.id.name, sk);
    }
    // Adding merges inside the device library's exclusive access, as zmr store --add.
    const zmrStatus st = add ? zmrDiscoveryStoreDevicesEx(chosen.list.data(), uint32_t(chosen.list.size()), zmrSTORE_ADD)
                             : zmrDiscoveryStoreDevices(chosen.list.data(), uint32_t(chosen.list.size()));
    // Out of space is answered with a 409 that names the list's size limit; nothing was stored.
    if (st == zmrERR_OUT_OF_SPACE)
        throw ApiError{409, "the stored list holds at most " + std::to_string(zmrMAX_DEVICES) + " devices; nothing was stored"};
    if (st != zmrOK) library_failed("cannot store the devices", st);
    bool unreadable = false;
    Json out = Json::array();
    // The reply reads the list back. If that read finds the list unreadable, the flag is ignored
    // and the list is empty.
    for (const zmrDeviceInfo &d : stored_devices(unreadable)) out.push_back(stored_json(d));
    send_json(res, Json{{"stored", out}});
}

void clear_stored(const Request &, Response &res) {
    // Storing zero devices empties the list. A zeroed record keeps the pointer valid.
    const zmrDeviceInfo none{};
    if (const zmrStatus st = zmrDiscoveryStoreDevices(&none, 0); st != zmrOK) library_failed("cannot clear the stored list", st);
    send_json(res, Json{{"stored", Json::array()}});
}

// The helper service, and what it says about each stored device.
void service(const Request &, Response &res) {
    uint32_t error = 0;
    const zmrStatus st = zmrServiceQuery(&error);
    Json j{{"service", "ZmEnumSrv"}, {"running", st == zmrOK}};
    // system_error is left out only for a missing service that gave no system code. Every other
    // failure carries error.
    if (st != zmrOK && !(st == zmrERR_NO_SERVICE && error == 0)) j["system_error"] = error;
    bool unreadable = false;
    Json devices = Json::array();
    for (const zmrDeviceInfo &d : stored_devices(unreadable)) {
        Json s{{"device", args::device_name(d.ean_hi, d.ean_lo, d.serial)}};
        uint32_t state = 0, start_info = 0;
        // The state of each device is asked only while the service runs. Otherwise, or when the
        // query fails, "state" is null.
        if (st == zmrOK && zmrDeviceGetServiceStatus(&d, &state, &start_info) == zmrOK) {
            s.update(device_status_json(state, start_info));
        } else {
            s["state"] = nullptr;
        }
        devices.push_back(std::move(s));
    }
    j["devices"] = devices;
    send_json(res, j);
}

// ---- channels and profiles -------------------------------------------------------

void channels(const Request &, Response &res) { send_json(res, channels_json()); }

void profiles(const Request &req, Response &res) { send_json(res, profiles_json(channel_of(req))); }

void make_active(const Request &req, Response &res) {
    const int32_t channel = channel_of(req);
    WipedBody b = body(req);
    const Json &j = b.json();
    const auto profile = int32_t(number_member(j, "profile", 0, INT32_MAX, -1));
    // The default -1 marks a missing profile. Any other out-of-range value has already failed in
    // number_member.
    if (profile < 0) throw ApiError{400, "name the profile"};
    set_active_profile(channel, profile);
    send_json(res, profiles_json(channel));
}

void clear_profile(const Request &req, Response &res) {
    const int32_t channel = channel_of(req);
    WipedBody b = body(req);
    Json &j = b.json();
    const auto profile = int32_t(number_member(j, "profile", 0, INT32_MAX, -1));
    if (profile < 0) throw ApiError{400, "name the profile to clear"};
    // The password passed in is the body's own string, not a copy.
    ConfigAccess access(channel, zmrCONFIG_ERASE, profile, secret_member(j, "password", kMaxConfigPassword));
    access.clear();
    send_json(res, profiles_json(channel));
}

void read_document(const Request &req, Response &res) {
    const int32_t channel = channel_of(req);
    WipedBody b = body(req);
    Json &j = b.json();
    // Here profile may stay -1 when absent; it is passed on as such, and the reply shows it as
    // null.
    const auto profile = int32_t(number_member(j, "profile", 0, INT32_MAX, -1));
    ConfigAccess access(channel, zmrCONFIG_READ_ONLY, profile, secret_member(j, "password", kMaxConfigPassword));
    // The document is read as Latin-1 bytes and sent as UTF-8, together with the revision that a
    // later write must name.
    const std::string doc = access.read();
    send_json(res, Json{{"channel", channel},
                        {"profile", profile < 0 ? Json(nullptr) : Json(profile)},
                        {"family", document_family(channel)},
                        {"xml", latin1_to_utf8(doc)},
                        {"revision", revision_of(doc)}});
}

void check(const Request &req, Response &res) {
    WipedBody b = body(req);
    const Json &j = b.json();
    // The channel comes from the body, since this route has no channel in its path.
    const int32_t channel = int32_t(number_member(j, "channel", 0, 63, -1));
    if (channel < 0) throw ApiError{400, "name the channel whose device the document is for"};
    const WipedText doc{encode_document(text_ref(j, "xml"))};
    const auto problem = check_document(doc.text, channel);
    send_json(res, problem ? Json{{"ok", false}, {"problem", *problem}} : Json{{"ok", true}});
}

void write_document(const Request &req, Response &res) {
    const int32_t channel = channel_of(req);
    WipedBody b = body(req);
    Json &j = b.json();
    const auto profile = int32_t(number_member(j, "profile", 0, INT32_MAX, -1));
    const WipedText doc{encode_document(text_ref(j, "xml"))};
    const std::string revision = text_member(j, "revision");
    // The revision from an earlier read is required and is handed to write_if_unchanged.
    if (revision.empty()) throw ApiError{400, "the write names no revision: read the profile first"};
    // The document is checked before the device is opened for writing, so an invalid one never
    // reaches it; the 422 carries the problem.
    if (const auto problem = check_document(doc.text, channel))
        throw ApiError{422, "the document is invalid; nothing was written", Json{{"problem", *problem}}};
    ConfigAccess access(channel, zmrCONFIG_READ_WRITE, profile, secret_member(j, "password", kMaxConfigPassword));
    access.write_if_unchanged(doc.text, revision);
    // Reading back gives the new revision that the page needs for its next write.
    const WipedText now{access.read()};
    send_json(res, Json{{"written", true}, {"revision", revision_of(now.text)}});
}

// ---- backup and restore -----------------------------------------------------------

// The backup folder the technician typed: a full path ("~/" is the home
// folder), as the server's own working folder means nothing on the page.
std::string folder_member(const Json &j) {
    std::string folder = text_member(j, "folder");
    // Only "~" and "~/..." are expanded: with HOME=/home/me, "~/bench" gives "/home/me/bench",
    // while "~other" stays as typed and fails the full-path test.
    if (folder.rfind("~/", 0) == 0 || folder == "~") {
        const char *home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') throw ApiError{400, "'~' names no home folder here; give the full path"};
        folder = home + folder.substr(1);
    }
    if (folder.empty()) throw ApiError{400, "name the backup folder"};
    if (folder.find('\0') != std::string::npos) throw ApiError{400, "the folder's name contains a NUL byte"};
    // A relative path is refused because it would resolve against the server's working folder.
    if (!std::filesystem::path(folder).is_absolute())
        throw ApiError{400, "give the backup folder as a full path, such as /home/me/backups/bench"};
    return folder;
}

std::vector<int32_t> channels_member(const Json &j) {
    std::vector<int32_t> channels;
    if (!j.contains("channels") || j["channels"].is_null()) return channels;
    if (!j["channels"].is_array()) throw ApiError{400, "'channels' must be a list of channel numbers"};
    for (const auto &c : j["channels"]) {
        // Each entry must be an integer from 0 to 63; a 64 or a 1.5 refuses the whole request.
        if (!c.is_number_integer() || c.get<int64_t>() < 0 || c.get<int64_t>() > 63)
            throw ApiError{400, "'channels' must be a list of channel numbers from 0 to 63"};
        channels.push_back(int32_t(c.get<int64_t>()));
    }
    return channels;
}

// {"EAN:SERIAL": password}: the configuration passwords of protected devices,
// as a passwords file gives them to the command (the book wipes its copies).
void passwords_member(const Json &j, backup::PasswordBook &book) {
    if (!j.contains("passwords") || j["passwords"].is_null()) return;
    if (!j["passwords"].is_object()) throw ApiError{400, "'passwords' must map EAN:SERIAL to a password"};
    for (const auto &[device, password] : j["passwords"].items()) {
        std::string error;
        const auto id = args::parse_device_id(device, error);
        if (!id) throw ApiError{400, "'passwords': " + error};
        if (!password.is_string()) throw ApiError{400, "the password of " + id->name + " must be a text"};
        const std::string &p = password.get_ref<const std::string &>();
        // An empty password is skipped, as if the device were not listed.
        if (p.empty()) continue;
        // The password is checked where it lies in the body, then appended under the parsed device
        // name, so several entries that parse to one name add up.
        book.by_device[id->name].push_back(checked_secret(p, "the password of " + id->name, kMaxConfigPassword));
    }
}

// Marks each device whose profiles stayed shut for want of the right password.
void mark_refused(Json &devices, const fleet::Passwords &passwords) {
    // A device with a null EAN is never marked. The others are looked up by an "EAN:SERIAL" key
    // built from their JSON fields.
    for (auto &d : devices)
        d["password_required"] = !d["ean"].is_null() &&
                                 passwords.refused(d["ean"].get<std::string>() + ":" + std::to_string(d["serial"].get<uint32_t>()));
}

void backup_run(const Request &req, Response &res) {
    WipedBody b = body(req);
    const Json &j = b.json();
    const std::string folder = folder_member(j);
    const std::vector<int32_t> channels = channels_member(j);
    backup::PasswordBook book;
    passwords_member(j, book);
    fleet::Passwords passwords(book, fleet::Ask::Never);
    std::vector<fleet::BackedUp> devices;
    std::string error;
    const bool made = fleet::run_backup(channels, folder, passwords, devices, error);
    // The JSON is built before the outcome is checked, so a failed backup still returns the
    // devices it reached, along with the 409.
    Json out = fleet::backup_json(folder, devices);
    mark_refused(out["devices"], passwords);
    if (!made) throw ApiError{409, "backup: " + error, out};
    send_json(res, out);
}

// What compare and restore start from: the backup read whole, checked and
// matched with the devices now (422 naming what is wrong with it), and the passwords.
struct OpenedBackup {
    std::vector<int32_t> channels;
    backup::PasswordBook book;
    fleet::Loaded loaded;
};

void open_backup(const Json &j, bool with_channels, const std::string &after, OpenedBackup &o) {
    const std::string folder = folder_member(j);
    // Only restore reads "channels"; diff leaves them empty.
    if (with_channels) o.channels = channels_member(j);
    passwords_member(j, o.book);
    std::string error;
    // after is appended to the loader's error, giving restore's wording "; nothing was written".
    if (!fleet::load_backup(folder, o.channels, o.loaded, error)) throw ApiError{422, error + after};
}

// The devices of compare and restore, with the problems the command prints besides.
void send_devices(Response &res, Json list, const OpenedBackup &o, const fleet::Passwords &passwords) {
    mark_refused(list, passwords);
    send_json(res, Json{{"devices", std::move(list)}, {"problems", o.loaded.problems}});
}

// zmr diff --json (backup -> now), or zmr restore --dry-run --json (now -> backup).
void compare(const Json &j, Response &res, bool backup_first) {
    OpenedBackup o;
    // As the command words it: a dry run is a restore that stopped before writing.
    open_backup(j, !backup_first, backup_first ? "" : "; nothing was written", o);
    fleet::Passwords passwords(o.book, fleet::Ask::Never);
    Json list = Json::array();
    for (const fleet::DeviceDiff &d : fleet::compare_devices(o.loaded, passwords, backup_first, o.channels.empty()))
        list.push_back(fleet::diff_json(d));
    send_devices(res, std::move(list), o, passwords);
}

void diff(const Request &req, Response &res) {
    WipedBody b = body(req);
    compare(b.json(), res, true);
}

void restore(const Request &req, Response &res) {
    WipedBody b = body(req);
    const Json &j = b.json();
    // A non-boolean dry_run is refused rather than read as false by value().
    if (j.contains("dry_run") && !j["dry_run"].is_boolean()) throw ApiError{400, "'dry_run' must be true or false"};
    // A dry run stops here, as a comparison from the devices now towards the backup.
    if (j.value("dry_run", false)) return compare(j, res, false);
    OpenedBackup o;
    open_backup(j, true, "; nothing was written", o);
    fleet::Passwords passwords(o.book, fleet::Ask::Never);
    Json list = Json::array();
    // Each result of restore_devices goes out together with the loader's problems.
    for (const fleet::RestoreResult &r : fleet::restore_devices(o.loaded, passwords))
        list.push_back(fleet::restore_json(r));
    send_devices(res, std::move(list), o, passwords);
}

// ---- network, WLAN, keys -----------------------------------------------------------

void net(const Request &req, Response &res) {
    const int32_t channel = channel_of(req);
    WipedBody b = body(req);
    Json &j = b.json();
    ConfigAccess access(channel, zmrCONFIG_READ_ONLY, -1, secret_member(j, "password", kMaxConfigPassword));
    NetInfo n;
    std::string step;
    if (const zmrStatus st = read_net(access.handle(), n, step); st != zmrOK) library_failed("net: " + step, st);
    Json out = net_json(channel, n);
    // host_name from net_json is replaced by latin1_to_utf8's conversion of the raw name.
    out["host_name"] = latin1_to_utf8(n.host_name);
    send_json(res, out);
}

void scan(const Request &req, Response &res) {
    const int32_t channel = channel_of(req);
    WipedBody b = body(req);
    Json &j = b.json();
    const auto timeout = uint32_t(number_member(j, "timeout_ms", 0, 60000, 5000));
    ConfigAccess access(channel, zmrCONFIG_READ_ONLY, -1, secret_member(j, "password", kMaxConfigPassword));
    std::vector<Network> found;
    std::string step;
    const zmrStatus st = scan_wlan(access.handle(), timeout, found, step);
    // A timeout at the start step gets its own 502 text. A timeout later goes through
    // library_failed like any other status.
    if (st == zmrERR_TIMEOUT && step == "cannot start the scan")
        throw ApiError{502, "wlan scan: the device did not start a scan (it may have no WLAN)"};
    if (st != zmrOK) library_failed("wlan scan: " + step, st);
    Json list = Json::array();
    for (const Network &n : found) {
        list.push_back(network_json(n));
    }
    send_json(res, list);
}

// The passphrase of a key request under the same rule as zmr keys.
const std::string &passphrase_member(const Json &j, int32_t kind) {
    const std::string &p = secret_member(j, "passphrase", kMaxPassphrase);
    std::string error;
    // parse_input applies the rules of the kind. Its parsed copy is only a test and is wiped; the
    // body's text is what goes to the library.
    auto value = args::parse_input(kind, p, error);
    if (!value) throw ApiError{400, error};
    common::secure_wipe(&*value, sizeof *value);
    return p;
}

void keys_wep(const Request &req, Response &res) {
    WipedBody b = body(req);
    Json &j = b.json();
    const std::string &passphrase = passphrase_member(j, zmrINPUT_WEP_PASSPHRASE);
    // Five zeroed buffers of 27 bytes, named key1 to key4 and key104 in the reply, are wiped once
    // copied into the JSON.
    char keys[5][27] = {};
    const zmrStatus st = zmrNetworkGenerateWepKeysEx(passphrase.c_str(), keys[0], keys[1], keys[2], keys[3], keys[4]);
    if (st != zmrOK) library_failed("keys wep: cannot derive the keys", st);
    static constexpr const char *kNames[5] = {"key1", "key2", "key3", "key4", "key104"};
    Json out;
    for (int i = 0; i < 5; ++i) out[kNames[i]] = keys[i];
    common::secure_wipe(keys, sizeof keys);
    send_json(res, out);
}

void keys_wpa(const Request &req, Response &res) {
    WipedBody b = body(req);
    Json &j = b.json();
    std::string error;
    // The SSID goes through the same parser as on the command line, which gives the bytes and
    // length the library takes.
    const auto ssid = args::parse_input(zmrINPUT_SSID, text_member(j, "ssid"), error);
    if (!ssid) throw ApiError{400, error};
    const std::string &passphrase = passphrase_member(j, zmrINPUT_WPA_PASSPHRASE);
    char psk[65] = {};
    const zmrStatus st = zmrNetworkGenerateWpaKeysEx(passphrase.c_str(), ssid->bytes, ssid->length, psk, sizeof psk);
    if (st != zmrOK) library_failed("keys wpa: cannot derive the key", st);
    Json out;
    // The reply echoes the SSID that the key was derived for, built from the parsed bytes.
    add_ssid(out, std::string(reinterpret_cast<const char *>(ssid->bytes), ssid->length));
    out["psk"] = psk;
    common::secure_wipe(psk, sizeof psk);
    send_json(res, out);
}

}  // namespace

void add_api_routes(httplib::Server &server, std::mutex &library) {
    // Every route runs under the library's lock.
    auto locked = [&library](void (*handler)(const Request &, Response &)) {
        // Each library route is wrapped to hold the shared mutex for the whole handler, exceptions
        // included, so calls from httplib's threads never overlap. The mutex is captured by
        // reference and must outlive the server.
        return [&library, handler](const Request &req, Response &res) {
            std::lock_guard<std::mutex> lock(library);
            handler(req, res);
        };
    };
    // Version and schema are registered without the lock.
    server.Get("/api/version", [](const Request &, Response &res) { send_json(res, Json{{"version", version_text()}}); });
    server.Get("/api/schema", [](const Request &, Response &res) { send_json(res, document_schema()); });
    server.Post("/api/discover", locked(discover));
    server.Get("/api/stored", locked(stored));
    server.Post("/api/store", locked(store));
    server.Post("/api/store/clear", locked(clear_stored));
    server.Get("/api/service", locked(service));
    server.Get("/api/channels", locked(channels));
    // The (\d+) group is what channel_of reads from req.matches[1].
    server.Get(R"(/api/channels/(\d+)/profiles)", locked(profiles));
    server.Post(R"(/api/channels/(\d+)/active)", locked(make_active));
    server.Post(R"(/api/channels/(\d+)/clear)", locked(clear_profile));
    server.Post(R"(/api/channels/(\d+)/document)", locked(read_document));
    server.Post(R"(/api/channels/(\d+)/write)", locked(write_document));
    server.Post(R"(/api/channels/(\d+)/net)", locked(net));
    server.Post(R"(/api/channels/(\d+)/scan)", locked(scan));
    server.Post("/api/check", locked(check));
    server.Post("/api/keys/wep", locked(keys_wep));
    server.Post("/api/keys/wpa", locked(keys_wpa));
    server.Post("/api/backup", locked(backup_run));
    server.Post("/api/diff", locked(diff));
    server.Post("/api/restore", locked(restore));
}

}  // namespace zmr::cli::ui
