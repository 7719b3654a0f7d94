// zmr backup, zmr diff, zmr restore, zmr config diff: every profile of every
// device into files, compared with the devices later, and put back, each
// device found by its identity behind whatever channel it sits now.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "backup_format.h"
#include "channels.h"
#include "cli.h"
#include "common/wipe.h"
#include "config_document.h"
#include "device_view.h"
#include "io.h"
#include "os.h"
#include "output.h"
#include "secret.h"
#include "zelxml.h"

namespace zmr::cli {
namespace {

using namespace backup;
namespace fs = std::filesystem;

// A configuration password is stored in 31 bytes at most.
constexpr size_t kMaxPassword = 31;
// Cap on the passwords file that read_input will accept: 1 << 20 = 1048576 bytes.
constexpr size_t kMaxPasswordsFile = 1 << 20;

// ---- Devices behind the channels ----------------------------------------------------------

struct Device {
    // The channel the device sits behind now; name() is its identity, used as the passwords lookup
    // key, to skip duplicates and to match backup entries.
    int32_t channel = 0;
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    std::string name() const { return args::device_name(ean_hi, ean_lo, serial); }
    std::string where() const { return name() + " (channel " + std::to_string(channel) + ")"; }
};

// A failed device call in the user's words.
std::string reason(zmrStatus st, const Device &d, int32_t profile = -1) { return problem(st, d.channel, profile); }

// Drops trailing spaces from the library's text and appends the numeric status in parentheses.
std::string trimmed_status(zmrStatus st) {
    std::string text = status_text(st);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + " (" + std::to_string(st) + ")";
}

// The device behind a channel; one whose serial the driver does not give
// cannot be told from another and counts as not named.
bool channel_device(int32_t channel, Device &d, std::string &error) {
    // This overload takes a Channel, so it calls the one in channels.cpp, then refuses a channel
    // without a serial.
    Channel c;
    if (!channel_device(channel, c, error)) return false;
    if (!c.has_serial) {
        error = "the CAN driver does not name the serial number of " + device_phrase(channel);
        return false;
    }
    d = Device{channel, c.ean_hi, c.ean_lo, c.serial};
    return true;
}

// ---- Passwords ------------------------------------------------------------------------------

// Opens sessions on a device's profiles: without a password, then with the
// device's passwords from the passwords file, then with one asked for once
// per device (on the terminal, else a line of standard input).
class Passwords {
public:
    // stdin_busy: standard input holds a document, so no password can be read
    // from it unless it is a terminal.
    explicit Passwords(const PasswordBook &book, bool stdin_busy = false) : book_(book), stdin_busy_(stdin_busy) {}
    // Passwords typed in at the prompt are wiped from memory when the object ends.
    ~Passwords() {
        for (auto &[device, password] : asked_) common::secure_wipe(password);
    }

    // Tries passwords in this order: none, the one already typed for this device, then each line
    // from the passwords file in order, then a prompt. Any status other than zmrERR_PASSWORD ends
    // the search at once, success or not. done() writes error only on failure.
    zmrStatus open(const Device &d, zmrConfigMode mode, int32_t profile, zmrConfigHandle &h, std::string &error) {
        const auto done = [&](zmrStatus st) {
            if (st != zmrOK) error = reason(st, d, profile);
            return st;
        };
        zmrStatus st = zmrConfigOpenEx(d.channel, mode, "", &h, profile);
        if (st != zmrERR_PASSWORD) return done(st);
        const std::string id = d.name();
        // A password typed earlier in this run is tried before the file, so a device is not asked
        // for twice.
        if (const auto it = asked_.find(id); it != asked_.end()) {
            st = zmrConfigOpenEx(d.channel, mode, it->second.c_str(), &h, profile);
            if (st != zmrERR_PASSWORD) return done(st);
        }
        if (const auto it = book_.by_device.find(id); it != book_.by_device.end())
            for (const std::string &p : it->second) {
                st = zmrConfigOpenEx(d.channel, mode, p.c_str(), &h, profile);
                if (st != zmrERR_PASSWORD) return done(st);
            }
        // The device was already asked once and nothing worked, so there is no second prompt; it
        // fails as a wrong password.
        if (asked_.count(id) != 0) return done(zmrERR_PASSWORD);
        // The prompt reads from standard input when that is not a terminal, which is impossible if
        // the document is being read from there.
        if (stdin_busy_ && !os::is_terminal(os::Stream::In)) {
            error = "it is protected by a configuration password, which cannot be read while the document comes "
                    "from standard input (use --passwords)";
            return zmrERR_PASSWORD;
        }
        Secret secret;
        const SecretStatus read =
            read_secret("Configuration password for " + d.where() + ": ", kMaxPassword, secret);
        if (read != SecretStatus::Ok) {
            error = "it is protected, and the configuration password " + secret_problem(read, kMaxPassword);
            return zmrERR_PASSWORD;
        }
        // Stored before it is tried, so even a wrong answer stops later prompts for this device
        // (see the check above).
        asked_[id] = secret.c_str();
        st = zmrConfigOpenEx(d.channel, mode, secret.c_str(), &h, profile);
        return done(st);
    }

private:
    // Held by reference: the PasswordBook must outlive this object.
    const PasswordBook &book_;
    bool stdin_busy_;
    std::map<std::string, std::string> asked_;
};

// Closes the session at scope end on every return path. It is made only after an open returned
// zmrOK.
struct SessionGuard {
    zmrConfigHandle handle;
    ~SessionGuard() { zmrConfigClose(handle); }
};

// An empty path means no passwords file, and the book stays empty. Ownership is checked before the
// file is read, and the text is wiped after parsing whether or not parsing succeeded.
bool load_passwords(const std::string &path, PasswordBook &book, std::string &error) {
    if (path.empty()) return true;
    std::string why, text;
    if (!os::is_owner_only(path, why)) {
        error = "the passwords file '" + path + "' " + why + "; it must be readable by its owner only";
        return false;
    }
    if (!io::read_input(path, kMaxPasswordsFile, text, why)) {
        error = "cannot read the passwords file '" + path + "': " + why;
        return false;
    }
    const bool ok = parse_passwords(text, book, why);
    common::secure_wipe(text);
    if (!ok) error = "the passwords file '" + path + "': " + why;
    return ok;
}

// ---- Reading a device -----------------------------------------------------------------------

// A profile as it is now: empty, or its document.
struct ProfileNow {
    bool empty = true;
    std::string doc;
};

// Reads the profile in an open session: its document, or empty.
bool session_document(zmrConfigHandle h, const Device &d, int32_t profile, ProfileNow &now, std::string &error) {
    // zmrERR_NO_RESULTS means the profile is empty, which is not a failure. Assigning xml.data()
    // copies up to the first NUL.
    std::vector<char> xml(kDocumentCapacity);
    const zmrStatus st = zmrConfigGet(h, xml.data(), kDocumentCapacity);
    if (st == zmrERR_NO_RESULTS) {
        now = ProfileNow{};
        return true;
    }
    if (st != zmrOK) {
        error = reason(st, d, profile);
        return false;
    }
    now.empty = false;
    now.doc = xml.data();
    return true;
}

// Asks whether a profile is configured without opening a session, so no password is needed to
// learn it.
bool profile_is_empty(const Device &d, int32_t profile, bool &empty, std::string &error) {
    std::vector<char> xml(kDocumentCapacity);
    const zmrStatus st = zmrConfigInfoGet(d.channel, profile, xml.data(), kDocumentCapacity);
    if (st != zmrOK && st != zmrERR_NO_RESULTS) {
        error = "profile " + std::to_string(profile) + ": " + reason(st, d, profile);
        return false;
    }
    empty = st == zmrERR_NO_RESULTS;
    return true;
}

// An empty profile is never opened, so it never asks for a password.
bool read_profile(const Device &d, int32_t profile, Passwords &passwords, ProfileNow &now, std::string &error) {
    bool empty = false;
    if (!profile_is_empty(d, profile, empty, error)) return false;
    if (empty) {
        now = ProfileNow{};
        return true;
    }
    zmrConfigHandle h = -1;
    if (passwords.open(d, zmrCONFIG_READ_ONLY, profile, h, error) != zmrOK) {
        error = "profile " + std::to_string(profile) + ": " + error;
        return false;
    }
    SessionGuard guard{h};
    if (!session_document(h, d, profile, now, error)) {
        error = "profile " + std::to_string(profile) + ": " + error;
        return false;
    }
    return true;
}

struct DeviceNow {
    int32_t active = 0;
    std::vector<ProfileNow> profiles;
};

// The count must be 1 to kMaxProfiles (256) before read_device sizes its vector with it.
bool profile_counts(const Device &d, int32_t &active, int32_t &count, std::string &error) {
    if (zmrStatus st = zmrConfigActiveProfileGet(d.channel, &active); st != zmrOK) {
        error = "the active profile cannot be read: " + reason(st, d);
        return false;
    }
    if (zmrStatus st = zmrConfigNoProfilesGet(d.channel, &count); st != zmrOK) {
        error = "the number of profiles cannot be read: " + reason(st, d);
        return false;
    }
    if (count < 1 || size_t(count) > kMaxProfiles) {
        error = "the device reports " + std::to_string(count) + " profiles";
        return false;
    }
    return true;
}

// Stops at the first profile that fails; now.profiles is then only partly filled and must not be
// used.
bool read_device(const Device &d, Passwords &passwords, DeviceNow &now, std::string &error) {
    int32_t count = 0;
    if (!profile_counts(d, now.active, count, error)) return false;
    now.profiles.assign(size_t(count), ProfileNow{});
    for (int32_t p = 0; p < count; ++p)
        if (!read_profile(d, p, passwords, now.profiles[size_t(p)], error)) return false;
    return true;
}

// ---- Progress -------------------------------------------------------------------------------

// One line per device on a terminal; nothing otherwise.
void progress(const std::string &what, const std::string &line) {
    // Silent when stderr is not a terminal; cmd_restore makes up for that after a failure.
    if (os::is_terminal(os::Stream::Err)) std::cerr << "zmr: " << what << ": " << line << "\n";
}

// ---- zmr backup -----------------------------------------------------------------------------

// The backup folder: new, or empty; made owner-only.
bool prepare_folder(const std::string &dir, std::string &error) {
    // Filesystem errors go into ec and are not checked here; make_private_folder reports the
    // failure that counts. Only an existing, non-empty folder is refused.
    std::error_code ec;
    if (fs::exists(dir, ec) && fs::is_directory(dir, ec) && !fs::is_empty(dir, ec)) {
        error = "'" + dir + "' is not empty; back up into a new or empty folder";
        return false;
    }
    const fs::path parent = fs::path(dir).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::string why;
    if (!os::make_private_folder(dir, why)) {
        error = "cannot create '" + dir + "': " + why;
        return false;
    }
    return true;
}

// One folder per device, named by its identity. Empty profiles get no file, so a file exists only
// for a configured profile.
bool write_device(const std::string &dir, const DeviceEntry &e, const DeviceNow &now, std::string &error) {
    const std::string folder = (fs::path(dir) / device_folder(e.ean_hi, e.ean_lo, e.serial)).string();
    std::string why;
    if (!os::make_private_folder(folder, why)) {
        error = "cannot create '" + folder + "': " + why;
        return false;
    }
    for (size_t p = 0; p < now.profiles.size(); ++p) {
        if (now.profiles[p].empty) continue;
        const std::string file = (fs::path(folder) / profile_file(int32_t(p))).string();
        if (!io::write_private_file(file, now.profiles[p].doc, why)) {
            error = "cannot write '" + file + "': " + why;
            return false;
        }
    }
    return true;
}

// Order: passwords, the channel list (every channel when none is named), then the folder. Then
// each channel is read and written; a failed device is recorded and the loop goes on.
int cmd_backup(const std::vector<int32_t> &channels, const std::string &dir, const std::string &passwords_file) {
    const std::string what = "backup";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error;
    PasswordBook book;
    if (!load_passwords(passwords_file, book, error)) return fail(what, error);
    std::vector<int32_t> list = channels;
    if (list.empty()) {
        int32_t count = 0;
        if (!channel_count(count, error)) return fail(what, error);
        for (int32_t ch = 0; ch < count; ++ch) list.push_back(ch);
        if (list.empty()) return fail(what, "the CAN driver has no channels; nothing to back up");
    }
    if (!prepare_folder(dir, error)) return fail(what, error);

    Passwords passwords(book);
    Manifest manifest;
    manifest.tool = version_text();
    manifest.created = utc_now();
    // Identities already backed up. A second channel to the same device is skipped and recorded
    // nowhere.
    std::set<std::string> done;
    for (int32_t ch : list) {
        Device d;
        // A channel whose device cannot be named is reported now (fail's return value is ignored)
        // and recorded with an empty device name.
        if (!channel_device(ch, d, error)) {
            fail(what, error);
            manifest.failed.push_back({ch, "", error});
            continue;
        }
        if (!done.insert(d.name()).second) continue;  // the same device behind two channels
        DeviceNow now;
        DeviceEntry e;
        e.ean_hi = d.ean_hi;
        e.ean_lo = d.ean_lo;
        e.serial = d.serial;
        e.channel = ch;
        e.family = family_name(d.ean_hi, d.ean_lo);
        // host_name stays empty when the library cannot give a name that fits the 64-byte buffer.
        char host[64] = "";
        if (zmrHostName(d.ean_hi, d.ean_lo, d.serial, host, sizeof host) == zmrOK) e.host_name = host;
        // If the read fails, nothing is written for the device. If the write fails partway, files
        // may remain in its folder, but the device gets no manifest entry.
        if (!read_device(d, passwords, now, error) || !write_device(dir, e, now, error)) {
            fail(what, d.where() + ": " + error);
            manifest.failed.push_back({ch, d.name(), error});
            continue;
        }
        e.active_profile = now.active;
        for (size_t p = 0; p < now.profiles.size(); ++p) {
            ProfileEntry pe;
            pe.number = int32_t(p);
            pe.empty = now.profiles[p].empty;
            // The hash covers exactly the bytes written to the file, which is what load_backup
            // checks.
            if (!pe.empty) pe.sha256 = sha256_hex(now.profiles[p].doc);
            e.profiles.push_back(std::move(pe));
        }
        // Example: 4 profiles of which 2 have documents print "4 profiles (2 configured)".
        size_t configured = 0;
        for (const ProfileNow &p : now.profiles) configured += p.empty ? 0 : 1;
        progress(what, d.where() + ": " + std::to_string(now.profiles.size()) + " profiles (" +
                           std::to_string(configured) + " configured)");
        manifest.devices.push_back(std::move(e));
    }
    // The manifest comes last and whole: a folder with one holds a complete backup.
    const std::string path = (fs::path(dir) / kManifestName).string();
    // Written to a side file and renamed, so manifest.json exists only in complete form.
    const std::string part = path + ".part";
    std::string why;
    std::error_code ec;
    if (!io::write_private_file(part, manifest_text(manifest), why)) return fail(what, "cannot write '" + part + "': " + why);
    fs::rename(part, path, ec);
    if (ec) return fail(what, "cannot write '" + path + "': " + ec.message());
    // Example: 1 failed channel and 3 saved devices give "1 of 4 devices failed". The backup still
    // stands for the others.
    if (!manifest.failed.empty())
        return fail(what, std::to_string(manifest.failed.size()) + " of " +
                              std::to_string(manifest.failed.size() + manifest.devices.size()) +
                              " devices failed; the others are backed up in '" + dir + "'");
    return kExitOk;
}

// ---- Reading a backup -----------------------------------------------------------------------

struct Backup {
    // Parsed from manifest.json; documents below follows the order of its devices.
    Manifest manifest;
    // Same index as manifest.devices; the inner index is the position in that device's profiles
    // list.
    std::vector<std::vector<std::string>> documents;  // per device, per profile ("" when empty)
};

// Reads the manifest and every document, checks each hash and has the
// converter verify each document; nothing is trusted before all passed.
bool load_backup(const std::string &dir, Backup &b, std::string &error) {
    // Returns at the first problem, leaving b partly filled; callers use it only after true.
    std::string text, why;
    const std::string manifest_path = (fs::path(dir) / kManifestName).string();
    if (!io::read_input(manifest_path, kMaxManifest, text, why)) {
        error = "cannot read '" + manifest_path + "': " + why;
        return false;
    }
    if (!parse_manifest(text, b.manifest, error)) return false;
    for (const DeviceEntry &e : b.manifest.devices) {
        const std::string folder = device_folder(e.ean_hi, e.ean_lo, e.serial);
        std::vector<std::string> docs;
        for (const ProfileEntry &p : e.profiles) {
            std::string doc;
            if (!p.empty) {
                // The relative name is used in messages; the file itself is read from under dir.
                const std::string name = folder + "/" + profile_file(p.number);
                if (!io::read_input((fs::path(dir) / folder / profile_file(p.number)).string(), kMaxSavedDocument, doc,
                                    why)) {
                    error = "cannot read " + name + ": " + why;
                    return false;
                }
                // Any changed byte changes the hash, so an edited or truncated file is refused
                // here.
                if (sha256_hex(doc) != p.sha256) {
                    error = name + " does not match its SHA-256 in manifest.json: the backup was changed or damaged";
                    return false;
                }
                // A NUL inside the document is refused first, because c_str() would hand the
                // verifier only the part before it. Trailing line feeds are stripped from the
                // verifier's message.
                char message[2049] = {};
                if (doc.find('\0') != std::string::npos ||
                    zmrConfigVerifyXml(doc.c_str(), message, sizeof message) != zmrOK) {
                    std::string m = message;
                    while (!m.empty() && m.back() == '\n') m.pop_back();
                    error = name + " is not a valid configuration document" + (m.empty() ? "" : ":\n" + m);
                    return false;
                }
                // The family named in the document must equal the one document_family gives for
                // the device's EAN. The Channel is built only to call that function, and strnlen
                // bounds the read of the fixed field.
                ZelXmlText xml{};
                xml.text = doc.data();
                xml.length = uint32_t(doc.size());
                const std::string family = document_family(Channel{e.channel, e.ean_hi, e.ean_lo, e.serial, true});
                if (zelXmlGetProductFamilyInXML(&xml) != zelXmlOK ||
                    std::string(xml.xmlProductFamily, strnlen(xml.xmlProductFamily, sizeof xml.xmlProductFamily)) !=
                        family) {
                    error = name + " is not a " + family + " document, as device " +
                            args::device_name(e.ean_hi, e.ean_lo, e.serial) + " needs";
                    return false;
                }
            }
            // Empty profiles push "" too, keeping each document at its profile's position.
            docs.push_back(std::move(doc));
        }
        b.documents.push_back(std::move(docs));
    }
    return true;
}

// Where each backed-up device sits now. Channels named by the user limit the
// devices; a named channel whose device the backup lacks is a problem.
struct Match {
    // Index into manifest.devices and the device found with that identity now.
    size_t entry = 0;
    Device device;
};

// Returns false only when the channel count cannot be read; mismatches go to problems. Channels
// whose device cannot be named are skipped silently. With the same device behind two channels,
// emplace keeps the lower channel.
bool match_devices(const Backup &b, const std::vector<int32_t> &only, std::vector<Match> &matches,
                   std::vector<std::string> &problems, std::string &error) {
    int32_t count = 0;
    if (!channel_count(count, error)) return false;
    std::map<std::string, Device> now;  // by identity
    std::map<int32_t, Device> by_channel;
    for (int32_t ch = 0; ch < count; ++ch) {
        Device d;
        std::string why;
        if (!channel_device(ch, d, why)) continue;
        now.emplace(d.name(), d);
        by_channel[ch] = d;
    }
    std::set<int32_t> wanted(only.begin(), only.end());
    std::set<int32_t> found_channels;
    for (size_t i = 0; i < b.manifest.devices.size(); ++i) {
        const DeviceEntry &e = b.manifest.devices[i];
        const std::string id = args::device_name(e.ean_hi, e.ean_lo, e.serial);
        const auto it = now.find(id);
        if (it == now.end()) {
            // When channels were named, a backed-up device that is absent is outside the request
            // and not a problem.
            if (!wanted.empty()) continue;
            std::string line = id + " is behind no channel now";
            const auto there = by_channel.find(e.channel);
            if (there != by_channel.end())
                line += " (channel " + std::to_string(e.channel) + ", where it was, now holds " + there->second.name() +
                        ")";
            problems.push_back(line + "; nothing was written to it");
            continue;
        }
        // Devices sitting behind channels the user did not name are left out.
        if (!wanted.empty() && wanted.count(it->second.channel) == 0) continue;
        found_channels.insert(it->second.channel);
        matches.push_back({i, it->second});
    }
    // Each named channel that gave no match becomes a problem: either no device can be named
    // there, or its device is not in the backup.
    for (int32_t ch : wanted) {
        if (found_channels.count(ch) != 0) continue;
        const auto there = by_channel.find(ch);
        problems.push_back(there == by_channel.end()
                               ? "channel " + std::to_string(ch) + " names no device; nothing was written to it"
                               : "channel " + std::to_string(ch) + " holds " + there->second.name() +
                                     ", which the backup does not hold; nothing was written to it");
    }
    return true;
}

// ---- Differences ----------------------------------------------------------------------------

// The library's difference of two documents, as JSON and as text lines.
bool document_diff(const std::string &old_doc, const std::string &new_doc, ordered_json &changes, std::string &text,
                   std::string &error) {
    // Asks for the JSON form, then the text form. Each starts with a 4096-byte buffer and, on
    // zmrERR_BUFFER_TOO_SMALL, retries once with the size the library asked for.
    for (int32_t format : {zmrDIFF_JSON, zmrDIFF_TEXT}) {
        uint32_t needed = 0;
        std::string out(4096, '\0');
        zmrStatus st = zmrConfigDiffXml(old_doc.c_str(), new_doc.c_str(), format, out.data(), uint32_t(out.size()),
                                        &needed);
        if (st == zmrERR_BUFFER_TOO_SMALL) {
            out.assign(needed, '\0');
            st = zmrConfigDiffXml(old_doc.c_str(), new_doc.c_str(), format, out.data(), uint32_t(out.size()), &needed);
        }
        if (st != zmrOK) {
            error = "the documents cannot be compared: " + trimmed_status(st);
            return false;
        }
        // needed is treated as counting the terminating NUL, so needed 10 leaves 9 characters.
        out.resize(needed > 0 ? needed - 1 : 0);
        // Parsing without exceptions yields a discarded value on bad JSON, which is checked after
        // the loop.
        if (format == zmrDIFF_JSON) changes = ordered_json::parse(out, nullptr, false);
        else text = out;
    }
    if (changes.is_discarded()) {
        error = "the documents cannot be compared";
        return false;
    }
    return true;
}

struct ProfileDiff {
    int32_t number = 0;
    std::string state;  // unchanged, changed, cleared, configured
    // An empty array unless the library diff ran, so JSON output always has a list.
    ordered_json changes = ordered_json::array();
    std::string text;
};

// old -> new of one profile.
bool profile_diff(int32_t number, const ProfileNow &old_p, const ProfileNow &new_p, ProfileDiff &d,
                  std::string &error) {
    // If either side is empty: both empty is unchanged, old empty is configured, new empty is
    // cleared. Identical bytes skip the library call.
    d.number = number;
    if (old_p.empty || new_p.empty) {
        d.state = old_p.empty == new_p.empty ? "unchanged" : old_p.empty ? "configured" : "cleared";
        return true;
    }
    if (old_p.doc == new_p.doc) {
        d.state = "unchanged";
        return true;
    }
    if (!document_diff(old_p.doc, new_p.doc, d.changes, d.text, error)) return false;
    // A library diff with no entries counts as unchanged, even though the bytes differ.
    d.state = d.changes.empty() ? "unchanged" : "changed";
    return true;
}

// Sorts a copy: {3, 0, 2} gives "0, 2, 3".
std::string number_list(std::vector<int32_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    return out;
}

struct DeviceDiff {
    std::string ean;
    uint32_t serial = 0;
    // Absent for a device that is in the backup but behind no channel now.
    std::optional<int32_t> channel;
    std::string state;  // unchanged, changed, missing, failed
    std::string error;
    int32_t old_active = 0, new_active = 0;
    std::vector<ProfileDiff> profiles;
};

// Compares the backup's device with the device now; backup_first: the backup
// is the old side (zmr diff), else the new one (what a restore would do).
DeviceDiff compare_device(const DeviceEntry &e, const std::vector<std::string> &docs, const Device &d,
                          Passwords &passwords, bool backup_first) {
    // A failure to read the device gives the state failed, with no profile results. backup_first
    // decides which side is old. The active profile differing alone makes the device changed.
    DeviceDiff out;
    out.ean = args::format_ean(e.ean_hi, e.ean_lo);
    out.serial = e.serial;
    out.channel = d.channel;
    DeviceNow now;
    std::string error;
    if (!read_device(d, passwords, now, error)) {
        out.state = "failed";
        out.error = error;
        return out;
    }
    out.old_active = backup_first ? e.active_profile : now.active;
    out.new_active = backup_first ? now.active : e.active_profile;
    bool changed = out.old_active != out.new_active;
    // Runs over the longer of the two profile lists. A profile missing on either side counts as
    // empty.
    const size_t n = std::max(e.profiles.size(), now.profiles.size());
    for (size_t p = 0; p < n; ++p) {
        ProfileNow saved;
        // docs is indexed by position, matching the order load_backup stored.
        if (p < e.profiles.size() && !e.profiles[p].empty) saved = {false, docs[p]};
        const ProfileNow current = p < now.profiles.size() ? now.profiles[p] : ProfileNow{};
        // For zmr diff, device profiles beyond the backup are still compared against empty.
        if (p >= e.profiles.size() && !backup_first) continue;  // a restore leaves further profiles alone
        ProfileDiff pd;
        if (!profile_diff(int32_t(p), backup_first ? saved : current, backup_first ? current : saved, pd, error)) {
            out.state = "failed";
            out.error = "profile " + std::to_string(p) + ": " + error;
            return out;
        }
        changed |= pd.state != "unchanged";
        out.profiles.push_back(std::move(pd));
    }
    // Checked after the loop: a backup with more profiles than the device can be neither compared
    // nor restored, whatever the profiles showed.
    if (e.profiles.size() > now.profiles.size()) {
        out.state = "failed";
        out.error = "the device has " + std::to_string(now.profiles.size()) + " profiles, the backup " +
                    std::to_string(e.profiles.size());
        return out;
    }
    out.state = changed ? "changed" : "unchanged";
    return out;
}

// active_profile and profile entries appear only for changed or unchanged devices; otherwise they
// are null and an empty array.
ordered_json diff_json(const DeviceDiff &d) {
    ordered_json j;
    j["ean"] = d.ean;
    j["serial"] = d.serial;
    j["channel"] = d.channel ? ordered_json(*d.channel) : ordered_json(nullptr);
    j["state"] = d.state;
    j["error"] = d.error.empty() ? ordered_json(nullptr) : ordered_json(d.error);
    const bool compared = d.state == "changed" || d.state == "unchanged";
    j["active_profile"] =
        compared ? ordered_json{{"old", d.old_active}, {"new", d.new_active}} : ordered_json(nullptr);
    j["profiles"] = ordered_json::array();
    for (const ProfileDiff &p : d.profiles)
        if (compared) j["profiles"].push_back({{"profile", p.number}, {"state", p.state}, {"changes", p.changes}});
    return j;
}

// Unchanged profiles are gathered into one line, for example "  profiles 0, 2 unchanged". Library
// text lines are indented by four spaces, and a final line feed adds no empty line.
std::string diff_text(const DeviceDiff &d) {
    std::string head = d.ean + ":" + std::to_string(d.serial);
    if (d.channel) head += " (channel " + std::to_string(*d.channel) + ")";
    if (d.state == "unchanged") return head + ": unchanged\n";
    if (d.state == "missing") return head + ": behind no channel now\n";
    if (d.state == "failed") return head + ": cannot be compared: " + d.error + "\n";
    std::string out = head + ":\n";
    std::vector<int32_t> same;
    for (const ProfileDiff &p : d.profiles) {
        if (p.state == "unchanged") {
            same.push_back(p.number);
            continue;
        }
        out += "  profile " + std::to_string(p.number);
        if (p.state == "configured") out += ": empty -> configured\n";
        else if (p.state == "cleared") out += ": configured -> empty\n";
        else {
            out += ":\n";
            size_t start = 0;
            while (start < p.text.size()) {
                size_t end = p.text.find('\n', start);
                if (end == std::string::npos) end = p.text.size();
                out += "    " + p.text.substr(start, end - start) + "\n";
                start = end + 1;
            }
        }
    }
    if (!same.empty()) out += std::string("  profile") + (same.size() > 1 ? "s " : " ") + number_list(same) + " unchanged\n";
    if (d.old_active != d.new_active)
        out += "  active profile: " + std::to_string(d.old_active) + " -> " + std::to_string(d.new_active) + "\n";
    return out;
}

// The differences of every matched device, printed; missing devices too.
// False when a device could not be compared.
bool print_diffs(const Backup &b, const std::vector<Match> &matches, const std::vector<std::string> &problems,
                 Passwords &passwords, bool backup_first, bool all_devices, bool json) {
    // Any matching problem makes the result false, even if every device compared. Devices that are
    // not behind a channel are listed only in JSON and only when no channels were named. In text
    // mode the caller prints the problems instead.
    bool ok = problems.empty();
    ordered_json list = ordered_json::array();
    std::string text;
    std::set<size_t> matched;
    for (const Match &m : matches) {
        matched.insert(m.entry);
        const DeviceDiff d = compare_device(b.manifest.devices[m.entry], b.documents[m.entry], m.device, passwords,
                                            backup_first);
        ok &= d.state != "failed";
        list.push_back(diff_json(d));
        text += diff_text(d);
    }
    for (size_t i = 0; i < b.manifest.devices.size() && all_devices; ++i) {
        if (matched.count(i) != 0) continue;
        DeviceDiff d;
        d.ean = args::format_ean(b.manifest.devices[i].ean_hi, b.manifest.devices[i].ean_lo);
        d.serial = b.manifest.devices[i].serial;
        d.state = "missing";
        if (json) list.push_back(diff_json(d));
    }
    if (json) {
        ordered_json j;
        j["devices"] = std::move(list);
        print_json(j);
    } else {
        io::write_stdout(text);
    }
    return ok;
}

// What diff and restore start with: the passwords, the whole backup checked,
// and where its devices sit now. False after a message (rc set).
struct Loaded {
    PasswordBook book;
    Backup backup;
    std::vector<Match> matches;
    std::vector<std::string> problems;
};

// Passwords, then the whole backup, then matching, each only if the one before succeeded, so a
// restore writes nothing unless the backup passed every check. rc gets fail's return.
bool load_for(const std::string &what, const std::string &dir, const std::string &passwords_file,
              const std::vector<int32_t> &channels, Loaded &l, int &rc) {
    // A restore says that it stopped before writing.
    const std::string after = what == "restore" ? "; nothing was written" : "";
    std::string error;
    if (!load_passwords(passwords_file, l.book, error) || !load_backup(dir, l.backup, error) ||
        !match_devices(l.backup, channels, l.matches, l.problems, error)) {
        rc = fail(what, error + after);
        return false;
    }
    return true;
}

// zmr diff (backup -> now) and zmr restore --dry-run (now -> backup).
int cmd_diff(const std::string &what, const std::string &dir, const std::vector<int32_t> &channels,
             const std::string &passwords_file, bool backup_first, bool json) {
    // Problems are printed after the differences. The exit code is failed if there was any problem
    // or any device could not be compared.
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Loaded l;
    int rc = kExitFailed;
    if (!load_for(what, dir, passwords_file, channels, l, rc)) return rc;
    Passwords passwords(l.book);
    const bool ok = print_diffs(l.backup, l.matches, l.problems, passwords, backup_first, channels.empty(), json);
    for (const std::string &p : l.problems) fail(what, p);
    return ok ? kExitOk : kExitFailed;
}

// ---- zmr restore ----------------------------------------------------------------------------

struct RestoreResult {
    // Profile numbers sorted into what was written, what already matched, and what was not reached
    // or failed.
    std::vector<int32_t> written, unchanged, not_written;
    std::string active;  // "set", "unchanged", "not set"
    std::string error;
};

// Puts one profile back: only when it differs, read back after the write.
bool restore_profile(const Device &d, int32_t p, const std::string &doc, bool empty, Passwords &passwords,
                     bool &wrote, std::string &error) {
    // An empty backup profile: nothing is done if the profile is already empty; otherwise it is
    // cleared in an erase session and checked again. A configured one: opened read-write, left
    // alone if the bytes already match, else written and read back in the same session.
    wrote = false;
    zmrConfigHandle h = -1;
    if (empty) {
        bool now_empty = false;
        if (!profile_is_empty(d, p, now_empty, error)) return false;
        if (now_empty) return true;
        if (passwords.open(d, zmrCONFIG_ERASE, p, h, error) != zmrOK) return false;
        SessionGuard guard{h};
        // The comma expression sets the message and returns false.
        if (zmrStatus st = zmrConfigClear(h); st != zmrOK) return error = reason(st, d, p), false;
        wrote = true;
        if (!profile_is_empty(d, p, now_empty, error)) return false;
        if (!now_empty) return error = "the profile is not empty after clearing it", false;
        return true;
    }
    if (passwords.open(d, zmrCONFIG_READ_WRITE, p, h, error) != zmrOK) return false;
    SessionGuard guard{h};
    ProfileNow now;
    if (!session_document(h, d, p, now, error)) return false;
    if (!now.empty && now.doc == doc) return true;
    // Another writer's change since the read is never overwritten.
    const zmrStatus st = now.empty ? zmrConfigSet(h, doc.c_str()) : zmrConfigSetIfUnchanged(h, doc.c_str(), now.doc.c_str());
    // With a document present, the write is made on the condition that the profile still holds
    // what was just read; zmrERR_CHECKSUM is taken to mean it changed in between.
    if (st == zmrERR_CHECKSUM && !now.empty)
        return error = "another writer changed the profile while it was restored; nothing was written to it", false;
    if (st != zmrOK) return error = reason(st, d, p), false;
    wrote = true;
    if (!session_document(h, d, p, now, error)) return error = "the written profile cannot be read back: " + error, false;
    // A byte-for-byte comparison; any difference counts as a failure even though the write
    // succeeded.
    if (now.empty || now.doc != doc) return error = "the profile reads back otherwise than written", false;
    return true;
}

RestoreResult restore_device(const DeviceEntry &e, const std::vector<std::string> &docs, const Device &d,
                             Passwords &passwords) {
    // The active profile is written last. Example: profiles 0 to 3 with active 1 give the order 0,
    // 2, 3, 1.
    RestoreResult r;
    r.active = "not set";
    int32_t active = 0, count = 0;
    std::string error;
    std::vector<int32_t> order;
    for (const ProfileEntry &p : e.profiles)
        if (p.number != e.active_profile) order.push_back(p.number);
    order.push_back(e.active_profile);
    // A device with fewer profiles than the backup is refused before any write. When
    // profile_counts itself succeeded, error is empty, so the size message is used.
    if (!profile_counts(d, active, count, error) || size_t(count) < e.profiles.size()) {
        r.error = error.empty() ? "the device has " + std::to_string(count) + " profiles, the backup " +
                                      std::to_string(e.profiles.size())
                                : error;
        r.not_written = order;
        return r;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const int32_t p = order[i];
        bool wrote = false;
        // Both the documents and the manifest's profiles are indexed by profile number here, which
        // relies on profiles being numbered by position.
        if (!restore_profile(d, p, docs[size_t(p)], e.profiles[size_t(p)].empty, passwords, wrote, error)) {
            r.error = "profile " + std::to_string(p) + ": " + error;
            // A failed write may have reached the device; it is counted as not written.
            r.not_written.assign(order.begin() + long(i), order.end());
            return r;
        }
        (wrote ? r.written : r.unchanged).push_back(p);
    }
    // The active profile read before the writes is compared, and the active profile is set only
    // after every profile was restored.
    if (active == e.active_profile) {
        r.active = "unchanged";
    } else if (zmrStatus st = zmrConfigActiveProfileSet(d.channel, e.active_profile); st != zmrOK) {
        r.error = "the active profile cannot be set: " + reason(st, d, e.active_profile);
    } else {
        r.active = "set";
    }
    return r;
}

// Example: written {2, 0}, unchanged {1} and active set give "wrote profiles 0, 2; left unchanged
// profile 1; set the active profile".
std::string result_text(const RestoreResult &r) {
    auto part = [](const char *what, const std::vector<int32_t> &n) {
        return n.empty() ? std::string() : std::string(what) + (n.size() > 1 ? " profiles " : " profile ") + number_list(n);
    };
    std::vector<std::string> parts;
    for (const std::string &s : {part("wrote", r.written), part("left unchanged", r.unchanged),
                                 part("did not write", r.not_written)})
        if (!s.empty()) parts.push_back(s);
    parts.push_back(r.active == "set" ? "set the active profile"
                    : r.active == "unchanged" ? "the active profile was right"
                                              : "did not set the active profile");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "; ") + parts[i];
    return out;
}

// --dry-run becomes a diff with the device as the old side, limited to the channels named.
int cmd_restore(const std::string &dir, const std::vector<int32_t> &channels, bool dry_run,
                const std::string &passwords_file, bool json) {
    const std::string what = "restore";
    if (dry_run) return cmd_diff(what, dir, channels, passwords_file, false, json);
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Loaded l;
    int rc = kExitFailed;
    if (!load_for(what, dir, passwords_file, channels, l, rc)) return rc;
    const Backup &b = l.backup;
    const std::vector<std::string> &problems = l.problems;
    Passwords passwords(l.book);
    // Any matching problem already makes the run a failure.
    bool ok = problems.empty();
    ordered_json list = ordered_json::array();
    std::vector<std::string> done;
    for (const Match &m : l.matches) {
        const DeviceEntry &e = b.manifest.devices[m.entry];
        const RestoreResult r = restore_device(e, b.documents[m.entry], m.device, passwords);
        ordered_json j;
        j["ean"] = args::format_ean(e.ean_hi, e.ean_lo);
        j["serial"] = e.serial;
        j["channel"] = m.device.channel;
        j["written"] = r.written;
        j["unchanged"] = r.unchanged;
        j["not_written"] = r.not_written;
        j["active_profile"] = r.active;
        j["error"] = r.error.empty() ? ordered_json(nullptr) : ordered_json(r.error);
        list.push_back(std::move(j));
        // A failed device is reported at once, with what was done before the failure.
        if (!r.error.empty()) {
            ok = false;
            fail(what, m.device.where() + ": " + r.error + "; " + result_text(r));
        } else {
            progress(what, m.device.where() + ": " + result_text(r));
            done.push_back(m.device.where() + ": " + result_text(r));
        }
    }
    for (const std::string &p : problems) fail(what, p);
    // After a failure, what did go well belongs to the account, terminal or not.
    if ((!ok || !problems.empty()) && !os::is_terminal(os::Stream::Err))
        for (const std::string &line : done) std::cerr << "zmr: " << what << ": " << line << "\n";
    if (json) {
        ordered_json j;
        j["devices"] = std::move(list);
        print_json(j);
    }
    // Restoring again is enough because unchanged profiles are skipped.
    if (!ok) return fail(what, "not everything was restored; run the restore again to finish");
    return kExitOk;
}

// ---- zmr config diff ------------------------------------------------------------------------

int cmd_config_diff(int32_t channel, const std::string &file, int32_t profile, const std::string &passwords_file,
                    bool json) {
    // The document is checked against the device before the profile is read. The comparison goes
    // from the profile on the device to the document, and the exit code is ok whether or not they
    // differ.
    const std::string what = "config diff";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error, why, doc;
    PasswordBook book;
    if (!load_passwords(passwords_file, book, error)) return fail(what, error);
    if (!io::read_input(file, kMaxDocument, doc, why))
        return fail(what, "cannot read '" + io::input_name(file) + "': " + why);
    Device d;
    if (!channel_device(channel, d, error)) return fail(what, error);
    if (!check_document(doc, Channel{d.channel, d.ean_hi, d.ean_lo, d.serial, true}, error))
        return fail(what, io::input_name(file) + ": " + error);
    int32_t p = profile;
    // A negative profile means the one active now, which is read from the device.
    if (p < 0 && zmrConfigActiveProfileGet(channel, &p) != zmrOK) return fail(what, "the active profile cannot be read");
    // File "-" means standard input holds the document, so no password prompt can read from it.
    Passwords passwords(book, file == "-");
    ProfileNow now;
    if (!read_profile(d, p, passwords, now, error)) return fail(what, d.where() + ": " + error);
    ProfileDiff pd;
    // The document side is never empty, so the state is configured, unchanged or changed, never
    // cleared.
    if (!profile_diff(p, now, ProfileNow{false, doc}, pd, error)) return fail(what, error);
    if (json) {
        ordered_json j;
        j["channel"] = channel;
        j["ean"] = args::format_ean(d.ean_hi, d.ean_lo);
        j["serial"] = d.serial;
        j["profile"] = p;
        j["state"] = pd.state;
        j["changes"] = pd.changes;
        print_json(j);
    } else if (pd.state == "configured") {
        io::write_stdout("profile " + std::to_string(p) + ": empty -> configured\n");
    } else if (pd.state == "unchanged") {
        io::write_stdout("profile " + std::to_string(p) + ": unchanged\n");
    } else {
        io::write_stdout(pd.text);
    }
    return kExitOk;
}

}  // namespace

// The options live in function-local statics so that they outlive this call. The subcommands share
// them, and the callbacks capture only ctx.
void add_backup_commands(CLI::App &app, Context &ctx) {
    static std::vector<int32_t> channels;
    static std::string dir, passwords_file, file;
    static bool json = false, dry_run = false;
    static int32_t channel = 0, profile = -1;
    // Needs no capture, because passwords_file is static.
    auto add_passwords = [](CLI::App *cmd) {
        cmd->add_option("--passwords", passwords_file,
                        "file of configuration passwords, one \"EAN:SERIAL PASSWORD\" a line, readable by its owner "
                        "only; other protected profiles ask for their password");
    };

    auto *backup = app.add_subcommand(
        "backup", "Save every profile of the devices behind the channels (all, or those named) into a new folder");
    backup->add_option("CHANNEL", channels, "CAN channels (default: all)")->check(args::channel());
    backup->add_option("-o,--output", dir, "the backup folder (new or empty; made owner-only)")->required();
    add_passwords(backup);
    backup->callback([&ctx] { ctx.exit_code = cmd_backup(channels, dir, passwords_file); });

    auto *diff = app.add_subcommand("diff", "Compare a backup with the devices now (backup -> now)");
    diff->add_option("DIR", dir, "the backup folder")->required();
    add_passwords(diff);
    add_json_flag(diff, json);
    // No channel list is passed, so every backed-up device is compared and absent ones are listed
    // in JSON.
    diff->callback([&ctx] { ctx.exit_code = cmd_diff("diff", dir, {}, passwords_file, true, json); });

    auto *restore = app.add_subcommand(
        "restore", "Check a backup whole, then put back what differs on each device, found by its identity");
    restore->add_option("DIR", dir, "the backup folder")->required();
    restore->add_flag("--dry-run", dry_run, "print what would change (now -> backup) and write nothing");
    restore->add_option("--channel", channels, "restore only the devices now behind these channels")
        ->check(args::channel());
    add_passwords(restore);
    add_json_flag(restore, json);
    restore->callback([&ctx] { ctx.exit_code = cmd_restore(dir, channels, dry_run, passwords_file, json); });

    // The config subcommand must already exist here.
    CLI::App *config = app.get_subcommand("config");
    auto *cdiff = config->add_subcommand("diff", "Compare a profile with a document (profile -> document)");
    cdiff->add_option("CHANNEL", channel, "CAN channel (see 'zmr channels')")->required()->check(args::channel());
    cdiff->add_option("FILE", file, "XML document ('-' reads stdin)")->required();
    cdiff->add_option("-p,--profile", profile, "profile number (default: the active profile)")->check(args::profile());
    add_passwords(cdiff);
    add_json_flag(cdiff, json);
    cdiff->callback([&ctx] { ctx.exit_code = cmd_config_diff(channel, file, profile, passwords_file, json); });
}

}  // namespace zmr::cli
