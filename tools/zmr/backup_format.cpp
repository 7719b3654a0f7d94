/*
 * Writes and reads the manifest.json of a zmr backup and reads its password list. manifest_text
 * serialises a Manifest with ordered_json, so keys keep the order they are written in.
 * parse_manifest resets the Manifest, checks the format name, the version and each device
 * strictly, and returns the first problem as a message. Folder and profile file names are derived
 * on both sides by device_folder and profile_file, and parsing rejects any other name.
 * parse_passwords fills a PasswordBook keyed by canonical EAN:SERIAL names, and the book's
 * destructor wipes every password.
 */
#include "backup_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "args.h"
#include "common/wipe.h"
#include "sha256.h"

namespace zmr::cli::backup {
namespace {

using nlohmann::ordered_json;

// Lower-case only, the form sha256_hex writes.
bool is_hex64(const std::string &s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A whole number from min to max (JSON integers only, not 1.0 or "1").
bool get_int(const ordered_json &j, const char *key, int64_t min, int64_t max, int64_t &out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    // Values above INT64_MAX arrive as unsigned, so they are compared with max before the cast
    // instead of being read into int64_t.
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        if (v > uint64_t(max)) return false;
        out = int64_t(v);
    } else {
        out = it->get<int64_t>();
    }
    // out may already be written when false is returned for a value below min.
    return out >= min && out <= max;
}

bool get_text(const ordered_json &j, const char *key, std::string &out) {
    const auto it = j.find(key);
    // out keeps its value when the key is missing or not a string, which leaves optional fields at
    // their defaults.
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool parse_device(const ordered_json &d, DeviceEntry &e, std::string &why) {
    std::string ean, folder;
    int64_t v = 0;
    std::string ignored;
    // Each "return why = ..., false" stores the reason and returns false through the comma
    // operator.
    if (!d.is_object()) return why = "is not an object", false;
    if (!get_text(d, "ean", ean) || !args::parse_ean(ean, ignored)) return why = "has no valid \"ean\"", false;
    // This second parse can't fail, since the same text passed just above.
    const auto parsed = *args::parse_ean(ean, ignored);
    e.ean_hi = parsed.hi;
    e.ean_lo = parsed.lo;
    if (!get_int(d, "serial", 0, 4294967295LL, v)) return why = "has no valid \"serial\"", false;
    e.serial = uint32_t(v);
    get_text(d, "family", e.family);
    get_text(d, "host_name", e.host_name);
    // A missing or out-of-range channel is not an error; e.channel keeps its prior value.
    if (get_int(d, "channel", 0, 63, v)) e.channel = int32_t(v);
    // The folder must equal the derived name: the 13 EAN digits, a hyphen and the serial.
    if (!get_text(d, "folder", folder) || folder != device_folder(e.ean_hi, e.ean_lo, e.serial))
        return why = "has no valid \"folder\"", false;
    const auto profiles = d.find("profiles");
    // At least one profile is required, which also keeps the active_profile range below non-empty.
    if (profiles == d.end() || !profiles->is_array() || profiles->empty() || profiles->size() > kMaxProfiles)
        return why = "has no valid \"profiles\"", false;
    for (const auto &p : *profiles) {
        ProfileEntry pe;
        pe.number = int32_t(e.profiles.size());
        const std::string which = "profile " + std::to_string(pe.number);
        // Profile numbers must run 0, 1, 2 and so on in list order, each equal to its position.
        if (!p.is_object() || !get_int(p, "profile", 0, int64_t(kMaxProfiles), v) || v != pe.number)
            return why = "lists its profiles out of order", false;
        const auto empty = p.find("empty");
        if (empty == p.end() || !empty->is_boolean()) return why = which + " has no valid \"empty\"", false;
        pe.empty = empty->get<bool>();
        // Empty profiles need neither a file nor a hash.
        if (!pe.empty) {
            std::string file;
            if (!get_text(p, "file", file) || file != profile_file(pe.number))
                return why = which + " has no valid \"file\"", false;
            if (!get_text(p, "sha256", pe.sha256) || !is_hex64(pe.sha256))
                return why = which + " has no valid \"sha256\"", false;
        }
        e.profiles.push_back(std::move(pe));
    }
    // With three profiles, active_profile must be 0 to 2.
    if (!get_int(d, "active_profile", 0, int64_t(e.profiles.size()) - 1, v))
        return why = "has no valid \"active_profile\"", false;
    e.active_profile = int32_t(v);
    return true;
}

}  // namespace

std::string device_folder(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial) {
    return args::format_ean(ean_hi, ean_lo) + "-" + std::to_string(serial);
}

// E.g. profile 2 is stored as "profile-2.xml".
std::string profile_file(int32_t profile) { return "profile-" + std::to_string(profile) + ".xml"; }

std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char text[32];
    // UTC to the second, in the form YYYY-MM-DDTHH:MM:SSZ.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    uint8_t digest[kSha256Size];
    // An empty result means hashing failed; it never passes is_hex64.
    if (!sha256(bytes, digest)) return {};
    std::string hex;
    char two[3];
    for (uint8_t b : digest) {
        // Two lower-case hex digits per byte, plus the NUL, fit in three chars, which gives 64
        // characters for the digest.
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string manifest_text(const Manifest &m) {
    ordered_json j;
    j["format"] = kFormatName;
    j["format_version"] = m.format_version;
    j["tool"] = m.tool;
    j["created"] = m.created;
    j["devices"] = ordered_json::array();
    for (const DeviceEntry &e : m.devices) {
        ordered_json d;
        d["ean"] = args::format_ean(e.ean_hi, e.ean_lo);
        d["serial"] = e.serial;
        d["family"] = e.family;
        d["host_name"] = e.host_name;
        d["channel"] = e.channel;
        d["folder"] = device_folder(e.ean_hi, e.ean_lo, e.serial);
        d["active_profile"] = e.active_profile;
        d["profiles"] = ordered_json::array();
        for (const ProfileEntry &p : e.profiles) {
            ordered_json pj;
            pj["profile"] = p.number;
            pj["empty"] = p.empty;
            if (!p.empty) {
                pj["file"] = profile_file(p.number);
                pj["sha256"] = p.sha256;
            }
            d["profiles"].push_back(std::move(pj));
        }
        j["devices"].push_back(std::move(d));
    }
    j["failed"] = ordered_json::array();
    for (const FailedEntry &f : m.failed) {
        ordered_json fj;
        fj["channel"] = f.channel;
        // A failure not tied to a device is written as null instead of "".
        fj["device"] = f.device.empty() ? ordered_json(nullptr) : ordered_json(f.device);
        fj["reason"] = f.reason;
        j["failed"].push_back(std::move(fj));
    }
    // Two-space indent, non-ASCII kept as UTF-8, and invalid UTF-8 replaced rather than making
    // dump throw; the trailing newline ends the file.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

bool parse_manifest(const std::string &text, Manifest &m, std::string &error) {
    // Reset first, so no field survives from an earlier call; on failure m still holds the devices
    // read before the bad one.
    m = Manifest{};
    // Parsing without exceptions turns bad JSON into a discarded value.
    const ordered_json j = ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return error = "manifest.json is not valid JSON", false;
    std::string format;
    if (!get_text(j, "format", format) || format != kFormatName)
        return error = "manifest.json is not the manifest of a zmr backup", false;
    int64_t version = 0;
    if (!get_int(j, "format_version", 1, INT32_MAX, version))
        return error = "manifest.json has no valid \"format_version\"", false;
    // Versions 1 up to kFormatVersion are read; a newer one gets its own message naming both
    // versions.
    if (version > kFormatVersion)
        return error = "the backup has format version " + std::to_string(version) + ", newer than this zmr reads (" +
                       std::to_string(kFormatVersion) + ")",
               false;
    m.format_version = int(version);
    // tool and created are optional; no "failed" list is read, so m.failed stays empty.
    get_text(j, "tool", m.tool);
    get_text(j, "created", m.created);
    const auto devices = j.find("devices");
    // An empty devices array is accepted.
    if (devices == j.end() || !devices->is_array() || devices->size() > kMaxDevices)
        return error = "manifest.json has no valid \"devices\"", false;
    std::set<std::string> seen;
    for (size_t i = 0; i < devices->size(); ++i) {
        DeviceEntry e;
        std::string why;
        if (!parse_device((*devices)[i], e, why))
            return error = "manifest.json: device " + std::to_string(i + 1) + " " + why, false;
        // Two entries with the same folder name, that is the same EAN and serial, are rejected.
        if (!seen.insert(device_folder(e.ean_hi, e.ean_lo, e.serial)).second)
            return error = "manifest.json lists device " + args::device_name(e.ean_hi, e.ean_lo, e.serial) + " twice",
                   false;
        m.devices.push_back(std::move(e));
    }
    return true;
}

PasswordBook::~PasswordBook() {
    // Every stored password is wiped when the book goes away.
    for (auto &[device, passwords] : by_device)
        for (std::string &p : passwords) common::secure_wipe(p);
}

bool parse_passwords(const std::string &text, PasswordBook &book, std::string &error) {
    size_t start = 0;
    // line_no counts every line, skipped ones too, so messages match the file's line numbers.
    for (int line_no = 1; start < text.size(); ++line_no) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lets files with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first space ends the device; the rest, spaces included, is the password.
        const size_t blank = line.find(' ');
        std::string why;
        // With no space, substr takes the whole line and the blank check below rejects it; why is
        // not used.
        const auto id = args::parse_device_id(line.substr(0, blank), why);
        // The line is never shown: it holds a password.
        if (blank == std::string::npos || !id)
            return error = "line " + std::to_string(line_no) + " is not \"EAN:SERIAL PASSWORD\"", false;
        // Lines for the same device add passwords in file order; book is added to, not cleared.
        book.by_device[id->name].push_back(line.substr(blank + 1));
        // Wipes the local copy of the line, which also held the password.
        common::secure_wipe(line);
    }
    return true;
}

}  // namespace zmr::cli::backup
