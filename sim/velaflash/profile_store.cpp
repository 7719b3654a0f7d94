/*
 * Keeps each simulated device's profiles as files in a folder of its own under the simulation
 * folder. ensure_device seeds that folder once, from devices.json and the built-in demo
 * configurations. read_profile and read_active read without locking, while write_profile and
 * write_active hold the device's lock file and replace a file whole. A checksummed header makes a
 * cut-short or edited profile read as kDamaged. A missing profile file reads as empty, and a
 * missing active file as the devices.json active profile.
 */
#include "profile_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/bytes.h"
#include "demo_areas.h"
#include "sim_files.h"
#include "sim_home.h"

namespace zmr::sim::flash {
namespace {

// File of one profile: magic, version, state (0 empty, 1 configured), FNV-1a
// over the 16 bytes before it and the area, then the whole area.
constexpr char kMagic[8] = {'Z', 'M', 'R', 'P', 'R', 'O', 'F', 'L'};
// Header layout: magic at 0, version at 8, state at 12, and the 64-bit checksum as two
// little-endian halves at 16 and 20.
constexpr size_t kHeader = 24;
constexpr size_t kFileSize = kHeader + kAreaSize;
constexpr uint32_t kVersion = 1;

// 64-bit FNV-1a, chainable: one call's result is the start value of the next.
uint64_t fnv1a(uint64_t h, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Covers the first 16 header bytes and the area, skipping the checksum field at 16 to 23 itself.
uint64_t file_checksum(const uint8_t *file) {
    return fnv1a(fnv1a(0xcbf29ce484222325ull, file, 16), file + kHeader, kAreaSize);
}

// Writes the EAN as 13 hex digits: the low 20 bits of ean_hi in 5 digits, then ean_lo in 8. For
// example, ean_hi 0x1 and ean_lo 0x2 give 0000100000002.
std::string ean_text(const SimDevice &d) {
    char text[16];
    std::snprintf(text, sizeof text, "%05x%08x", d.ean_hi & 0xFFFFFu, d.ean_lo);
    return text;
}

std::string profiles_root(const std::string &home) { return home + "/profiles"; }

// The folder name is the EAN text, a dash and the decimal serial. When no simulation folder is
// set, the result is empty and error is filled.
std::string device_folder(const SimDevice &d, std::string &error) {
    const std::string home = sim_home();
    if (home.empty()) {
        error = "no simulation folder (set ZMR_SIM_HOME to a writable folder)";
        return {};
    }
    return profiles_root(home) + "/" + ean_text(d) + "-" + std::to_string(d.serial);
}

std::string profile_path(const std::string &folder, int32_t profile) {
    return folder + "/profile-" + std::to_string(profile) + ".dat";
}

void note(const std::string &text) { std::fprintf(stderr, "velaflash (simulated): %s\n", text.c_str()); }

// Serialises the writers of one device's files across processes and threads.
bool lock_device(FileLock &lock, const std::string &folder) {
    std::string error;
    if (lock.lock(folder + "/lock", std::nullopt, error)) return true;
    note(error);
    return false;
}

// Writes one file per devices.json profile (an empty name gives an empty profile), then the active
// number and a newline. Stops at the first failure, leaving the partial folder for the caller to
// remove.
bool write_seed_files(const SimDevice &d, const std::string &folder) {
    std::string error;
    for (size_t i = 0; i < d.profiles.size(); ++i) {
        uint8_t area[kAreaSize];
        const bool empty = d.profiles[i].empty();
        if (!empty && !demo_area(d.profiles[i], area)) {
            note("devices.json: device " + identification(d) + ": no built-in configuration \"" + d.profiles[i] +
                 "\"");
            return false;
        }
        const std::string bytes = profile_file(empty ? nullptr : area);
        if (!replace_file(profile_path(folder, int32_t(i)), bytes.data(), bytes.size(), 0600, error)) {
            note(error);
            return false;
        }
    }
    const std::string active = std::to_string(d.active_profile) + "\n";
    if (!replace_file(folder + "/active", active.data(), active.size(), 0600, error)) {
        note(error);
        return false;
    }
    return true;
}

// Unlinks every name the seeding can create, for profile numbers below kMaxProfiles, then the
// folder. Failures for absent files are ignored, and rmdir fails if anything else remains.
void remove_folder(const std::string &folder) {
    for (const char *name : {"active", "lock"}) ::unlink((folder + "/" + name).c_str());
    for (int32_t i = 0; i < int32_t(kMaxProfiles); ++i) ::unlink(profile_path(folder, i).c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

// An empty profile gets state 0, an all-zero area and a valid checksum, so it reads back as
// kNoResults rather than kDamaged.
std::string profile_file(const uint8_t *area) {
    std::string bytes(kFileSize, '\0');
    uint8_t *p = reinterpret_cast<uint8_t *>(bytes.data());
    std::memcpy(p, kMagic, sizeof kMagic);
    common::store_le32(p + 8, kVersion);
    common::store_le32(p + 12, area != nullptr ? 1 : 0);
    if (area != nullptr) std::memcpy(p + kHeader, area, kAreaSize);
    const uint64_t sum = file_checksum(p);
    common::store_le32(p + 16, uint32_t(sum));
    common::store_le32(p + 20, uint32_t(sum >> 32));
    return bytes;
}

int32_t ensure_device(const SimDevice &d) {
    std::string error;
    const std::string folder = device_folder(d, error);
    if (folder.empty()) {
        note(error);
        return kFailed;
    }
    struct stat st {};
    // An existing folder counts as seeded; its contents are not checked.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kOk;
    // Creates only the profiles/ level, so the simulation folder itself must already exist; EEXIST
    // means another caller created it first.
    const std::string root = folder.substr(0, folder.rfind('/'));
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        note("cannot create " + root + ": " + std::strerror(errno));
        return kFailed;
    }
    // Seeded in a folder of its own and renamed into place, so that no reader
    // ever sees a device with only some of its profiles.
    std::string tmp = root + "/.seed-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmp holds the real path afterwards.
    if (::mkdtemp(tmp.data()) == nullptr) {
        note("cannot create a folder in " + root + ": " + std::strerror(errno));
        return kFailed;
    }
    const bool written = write_seed_files(d, tmp);
    // Renaming a folder onto an existing non-empty folder fails, which is how a lost race shows up
    // here.
    if (written && ::rename(tmp.c_str(), folder.c_str()) == 0) return kOk;
    remove_folder(tmp);
    // Another process or thread seeded it first.
    if (written && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kOk;
    return kFailed;
}

int32_t read_profile(const SimDevice &d, int32_t profile, uint8_t (&area)[kAreaSize]) {
    // Profile numbers are checked against the devices.json list, not against the files present.
    if (profile < 0 || size_t(profile) >= d.profiles.size()) return kBadParameter;
    std::string error;
    const std::string folder = device_folder(d, error);
    if (folder.empty()) {
        note(error);
        return kFailed;
    }
    const std::string path = profile_path(folder, profile);
    std::vector<uint8_t> bytes;
    switch (read_file(path, kFileSize, bytes, error)) {
    case ReadResult::Missing: return kNoResults;  // a profile added to devices.json later
    case ReadResult::Ok: break;
    case ReadResult::TooLarge:
        note(path + ": damaged (longer than a profile)");
        return kDamaged;
    case ReadResult::Failed:
        note(error);
        return kFailed;
    }
    // read_file has already refused files longer than kFileSize, so the size test catches only
    // shorter files. Wrong magic or version, a state above 1, or a checksum mismatch also count as
    // damage.
    if (bytes.size() != kFileSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        common::load_le32(bytes.data() + 8) != kVersion || common::load_le32(bytes.data() + 12) > 1 ||
        (uint64_t(common::load_le32(bytes.data() + 20)) << 32 | common::load_le32(bytes.data() + 16)) !=
            file_checksum(bytes.data())) {
        note(path + ": damaged (cut short or changed outside the library)");
        return kDamaged;
    }
    // A valid empty profile reads as kNoResults and leaves area unwritten.
    if (common::load_le32(bytes.data() + 12) == 0) return kNoResults;
    std::memcpy(area, bytes.data() + kHeader, kAreaSize);
    return kOk;
}

int32_t write_profile(const SimDevice &d, int32_t profile, const uint8_t *area) {
    if (profile < 0 || size_t(profile) >= d.profiles.size()) return kBadParameter;
    std::string error;
    const std::string folder = device_folder(d, error);
    FileLock lock;
    // The lock is held until return, so it covers the replacement.
    if (folder.empty() || !lock_device(lock, folder)) return kFailed;
    const std::string bytes = profile_file(area);
    if (!replace_file(profile_path(folder, profile), bytes.data(), bytes.size(), 0600, error)) {
        note(error);
        return kFailed;
    }
    return kOk;
}

// A missing file falls back to the devices.json active_profile unchecked. A file that exists, read
// in at most 16 bytes, must hold a decimal number below the profile count followed by one newline.
int32_t read_active(const SimDevice &d, int32_t &active) {
    std::string error;
    const std::string folder = device_folder(d, error);
    if (folder.empty()) return kFailed;
    std::vector<uint8_t> bytes;
    const std::string path = folder + "/active";
    switch (read_file(path, 16, bytes, error)) {
    case ReadResult::Missing:
        active = int32_t(d.active_profile);
        return kOk;
    case ReadResult::Ok: break;
    case ReadResult::TooLarge:
        note(path + ": damaged");
        return kDamaged;
    case ReadResult::Failed:
        note(error);
        return kFailed;
    }
    const std::string text(bytes.begin(), bytes.end());
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // With three profiles, "2\n" gives 2, while "2", "2\n\n", "-1\n" and "3\n" are damaged; strtol
    // also accepts leading whitespace.
    if (text.empty() || end == text.c_str() || std::strcmp(end, "\n") != 0 || value < 0 ||
        size_t(value) >= d.profiles.size()) {
        note(path + ": damaged (not the number of one of the device's profiles)");
        return kDamaged;
    }
    active = int32_t(value);
    return kOk;
}

int32_t write_active(const SimDevice &d, int32_t active) {
    std::string error;
    const std::string folder = device_folder(d, error);
    FileLock lock;
    if (folder.empty() || !lock_device(lock, folder)) return kFailed;
    // The number is written as given; read_active later checks it against the profile count.
    const std::string text = std::to_string(active) + "\n";
    if (!replace_file(folder + "/active", text.data(), text.size(), 0600, error)) {
        note(error);
        return kFailed;
    }
    return kOk;
}

}  // namespace zmr::sim::flash
