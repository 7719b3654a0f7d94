// Fleet backups (docs/backup.md): every profile of the devices behind the CAN
// channels saved into a folder, compared with the devices later and put back,
// each device found by its identity. zmr backup, diff and restore and the
// page's API run these same functions and show the results each their way.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup_format.h"
#include "zmrlib.h"

namespace zmr::cli::fleet {

using backup::PasswordBook;
using nlohmann::ordered_json;

// ---- Devices and their passwords ----------------------------------------------------------

struct Device {
    int32_t channel = 0;
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    std::string name() const;   // EAN:SERIAL
    std::string where() const;  // EAN:SERIAL (channel N)
};

// The device behind a channel; one whose serial the driver does not give
// cannot be told from another and counts as not named.
bool channel_device(int32_t channel, Device &d, std::string &error);

// Where the password of a protected profile comes from once the book's failed.
enum class Ask {
    Terminal,     // asked once per device on the terminal, else a line of standard input
    TerminalOnly, // standard input holds a document: only a terminal is asked
    Never,        // the book alone (the page sends every password it has)
};

// Opens sessions on a device's profiles: without a password, then with the
// device's passwords from the book, then as ask says.
class Passwords {
public:
    Passwords(const PasswordBook &book, Ask ask) : book_(book), ask_(ask) {}
    ~Passwords();
    Passwords(const Passwords &) = delete;
    Passwords &operator=(const Passwords &) = delete;

    zmrStatus open(const Device &d, zmrConfigMode mode, int32_t profile, zmrConfigHandle &h, std::string &error);
    // Whether a profile of the device (EAN:SERIAL) stayed shut for want of the right password.
    bool refused(const std::string &device) const { return refused_.count(device) != 0; }

private:
    const PasswordBook &book_;
    Ask ask_;
    std::map<std::string, std::string> asked_;
    std::set<std::string> refused_;
};

// A passwords file into the book (nothing when path is empty).
bool load_passwords(const std::string &path, PasswordBook &book, std::string &error);

// ---- Reading a device -----------------------------------------------------------------------

// A profile as it is now: empty, or its document, which holds the device's
// passwords and keys and so is wiped when it ends.
struct ProfileNow {
    bool empty = true;
    std::string doc;

    ProfileNow() = default;
    ProfileNow(bool is_empty, std::string document) : empty(is_empty), doc(std::move(document)) {}
    ProfileNow(const ProfileNow &) = default;
    ProfileNow(ProfileNow &&) = default;
    ProfileNow &operator=(const ProfileNow &) = default;
    ProfileNow &operator=(ProfileNow &&) = default;
    ~ProfileNow();
};

bool read_profile(const Device &d, int32_t profile, Passwords &passwords, ProfileNow &now, std::string &error);

// ---- Backing up -----------------------------------------------------------------------------

// What one channel's device got.
struct BackedUp {
    int32_t channel = 0;
    std::optional<Device> device;  // none when the channel names none
    bool ok = false;
    std::string error;
    size_t profiles = 0, configured = 0;
};

// Backs up the devices behind channels (all when empty; a device behind two
// channels once) into dir, which must be new or empty, made owner-only. A
// device that fails is in out with its reason and the others are saved; the
// manifest comes last. False with error when no backup was made, or its
// manifest could not be written. on_device hears of each device in turn.
bool run_backup(const std::vector<int32_t> &channels, const std::string &dir, Passwords &passwords,
                std::vector<BackedUp> &out, std::string &error,
                const std::function<void(const BackedUp &)> &on_device = {});

// {"folder", "devices": [{"channel", "ean", "serial", "state" ("ok", "failed"), "profiles", "configured", "error"}]}.
ordered_json backup_json(const std::string &dir, const std::vector<BackedUp> &devices);

// ---- Reading a backup -----------------------------------------------------------------------

struct Backup {
    backup::Manifest manifest;
    std::vector<std::vector<std::string>> documents;  // per device, per profile ("" when empty); wiped at the end
    ~Backup();
};

// Where a device of the backup sits now.
struct Match {
    size_t entry = 0;
    Device device;
};

// A backup read whole and checked (each hash, each document by the converter,
// its family) and matched with the devices behind the channels: only those
// now behind channels, when channels are named. problems names the devices of
// the backup behind no channel and named channels the backup lacks.
struct Loaded {
    Backup backup;
    std::vector<Match> matches;
    std::vector<std::string> problems;
};
bool load_backup(const std::string &dir, const std::vector<int32_t> &channels, Loaded &l, std::string &error);

// ---- Differences ----------------------------------------------------------------------------

struct ProfileDiff {
    int32_t number = 0;
    std::string state;  // unchanged, changed, cleared, configured
    ordered_json changes = ordered_json::array();
    std::string text;
};

// old -> new of one profile.
bool profile_diff(int32_t number, const ProfileNow &old_p, const ProfileNow &new_p, ProfileDiff &d,
                  std::string &error);

struct DeviceDiff {
    std::string ean;
    uint32_t serial = 0;
    std::optional<int32_t> channel;
    std::string state;  // unchanged, changed, missing, failed
    std::string error;
    int32_t old_active = 0, new_active = 0;
    std::vector<ProfileDiff> profiles;
};

// Every matched device compared: backup_first is the backup as the old side
// (zmr diff), else the new one (what a restore would do). With all_devices,
// the backup's devices behind no channel follow as "missing".
std::vector<DeviceDiff> compare_devices(const Loaded &l, Passwords &passwords, bool backup_first, bool all_devices);

// A device of zmr diff --json.
ordered_json diff_json(const DeviceDiff &d);

// ---- Restoring ------------------------------------------------------------------------------

struct RestoreResult {
    Device device;
    std::vector<int32_t> written, unchanged, not_written;
    std::string active;  // "set", "unchanged", "not set"
    std::string error;
};

// Puts back what differs on each matched device, in turn; on_device hears of each.
std::vector<RestoreResult> restore_devices(const Loaded &l, Passwords &passwords,
                                           const std::function<void(const RestoreResult &)> &on_device = {});

// A device of zmr restore --json.
ordered_json restore_json(const RestoreResult &r);

}  // namespace zmr::cli::fleet
