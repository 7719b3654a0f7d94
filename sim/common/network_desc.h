// A simulated device's network, as its "network" entry in devices.json
// describes it: addresses, connection status, host name, signal figures and
// the WLAN networks a scan finds. Every field has a default drawn from the
// device's identity, so a file without the entry keeps working.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zmr::sim {

using Mac = std::array<uint8_t, 6>;

// One protocol generation (WPA or WPA2) a scanned network offers.
struct SimCipher {
    bool offered = false;
    uint8_t group = 0;     // group cipher: 2 TKIP, 4 AES
    uint32_t suites = 0;   // up to seven 4-bit codes, first in the lowest bits
    uint16_t info0 = 0, info1 = 0;
};

struct SimScanEntry {
    std::string ssid;  // 0 to 32 bytes
    Mac mac{};
    uint16_t capability = 0x0001;
    int8_t signal = -60;  // handed out as value2
    uint8_t value0 = 0, value1 = 0, value7 = 0;
    SimCipher wpa, wpa2;
};

struct SimNetwork {
    std::array<uint8_t, 4> address{};  // the device's own, from its entry
    std::array<uint8_t, 4> netmask{};
    std::array<uint8_t, 4> gateway{};
    Mac mac{};
    uint8_t value12 = 0;
    // The raw connection status reply: device state code, two unread bytes,
    // then value3, value4, value5 (signed), value6, value7 (signed).
    std::array<uint8_t, 8> status{};
    std::string host_name;      // 0 to 255 printable characters
    std::vector<int8_t> rssi;   // at most 14, none 0
    std::vector<uint8_t> rtt;   // at most 14, none 0
    bool wlan = false;          // false: the device has no radio and refuses scans
    std::vector<SimScanEntry> scan;
};

inline constexpr size_t kMaxHostName = 255;
inline constexpr size_t kMaxScanEntries = 64;

// Identity of the device the defaults are drawn from.
struct NetworkIdentity {
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    std::array<uint8_t, 4> address{};
};

// The network of a device whose entry has no "network" field.
SimNetwork default_network(const NetworkIdentity &id);

// Reads a "network" entry over the defaults; error names the faulty field.
bool parse_network(const nlohmann::json &entry, const NetworkIdentity &id, SimNetwork &out, std::string &error);

// "aa:bb:cc:dd:ee:ff", two hexadecimal digits per octet.
bool parse_mac(const std::string &text, Mac &out);

}  // namespace zmr::sim
