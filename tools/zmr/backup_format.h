// The files of a fleet backup (docs/backup.md): one folder per device named by
// its identity, one document per configured profile, and manifest.json with a
// SHA-256 per document. The Python package reads and writes the same files;
// tests/backup/manifest_cases.json holds the cases both faces must agree on.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zmr::cli::backup {

inline constexpr const char *kFormatName = "zmr-backup";
// Raise it only for a change that older readers would misread; readers take
// every version up to their own.
inline constexpr int kFormatVersion = 1;
inline constexpr const char *kManifestName = "manifest.json";
inline constexpr size_t kMaxManifest = 1 << 20;
// Far above any document the converter writes.
inline constexpr size_t kMaxSavedDocument = 64 * 1024;
// The most profiles a device may have in a backup, and the most devices.
inline constexpr size_t kMaxProfiles = 256;
inline constexpr size_t kMaxDevices = 4096;

struct ProfileEntry {
    int32_t number = 0;
    bool empty = true;
    std::string sha256;  // 64 lower-case hex digits of the document file; empty for an empty profile
};

struct DeviceEntry {
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    std::string family, host_name;
    int32_t channel = 0;  // where it was at backup time, for people
    int32_t active_profile = 0;
    std::vector<ProfileEntry> profiles;  // numbered 0 to n-1, in order
};

struct FailedEntry {
    int32_t channel = 0;
    std::string device;  // EAN:SERIAL, or empty when the driver did not name it
    std::string reason;
};

struct Manifest {
    int format_version = kFormatVersion;
    std::string tool, created;
    std::vector<DeviceEntry> devices;
    std::vector<FailedEntry> failed;
};

// "2012345200012-1001": the device's folder in the backup.
std::string device_folder(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial);
// "profile-3.xml": a profile's document in the device's folder.
std::string profile_file(int32_t profile);
// The time now as "2026-12-13T13:30:00Z".
std::string utc_now();

std::string sha256_hex(std::string_view bytes);

// The manifest's text (two-space indent, line feed at the end).
std::string manifest_text(const Manifest &m);
// Reads a manifest; error says what is wrong in the words of the shared cases.
bool parse_manifest(const std::string &text, Manifest &m, std::string &error);

// A passwords file: "EAN:SERIAL PASSWORD" per line (the password is the rest of
// the line after one blank), blank lines and lines starting with '#' ignored; a
// device may have several lines. Refused unless only its owner may read it.
struct PasswordBook {
    std::map<std::string, std::vector<std::string>> by_device;  // EAN:SERIAL -> passwords
    ~PasswordBook();
};
bool parse_passwords(const std::string &text, PasswordBook &book, std::string &error);

}  // namespace zmr::cli::backup
