// The simulated devices, kept as devices.json in the simulation folder and
// created there with a demo set on first use. The discovery library answers
// searches from them, the CAN driver puts them behind its channels (in file
// order) and the configuration library keeps their profiles.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "network_desc.h"

namespace zmr::sim {

using Ipv4 = std::array<uint8_t, 4>;

struct SimDevice {
    uint32_t ean_hi = 0;  // packed BCD, first five digits
    uint32_t ean_lo = 0;  // packed BCD, last eight digits
    uint32_t serial = 0;
    std::string text_1;  // at most 255 bytes
    std::string text_2;
    Ipv4 address{};
    Ipv4 peer_address{};
    uint32_t state = 0;
    uint32_t mode = 0;
    std::array<uint32_t, 3> reply_values{};
    uint32_t device_kind = 0;
    // false: the device does not answer configuration requests.
    bool reachable = true;
    // One entry per profile: the name of a built-in configuration it starts
    // with, or "" for an empty profile.
    std::vector<std::string> profiles{"", "", "", ""};
    uint32_t active_profile = 0;
    // The device's entry as JSON text, for fields that only one simulated
    // library reads. A new field must also be added to the known fields in
    // device_set.cpp.
    std::string json;
    SimNetwork network;  // answers the configuration library's information queries
    bool busy = false;  // in use by the computer at peer_address: the helper service cannot start it
};

inline constexpr size_t kMaxProfiles = 16;

// The CAN driver's identification text of a device, "EAN:serial", which the
// configuration library resolves back to the device.
std::string identification(const SimDevice &d);

inline constexpr size_t kMaxDevices = 1024;
inline constexpr size_t kMaxDeviceFileSize = 1 << 20;

// Reads the device set of the simulation folder, writing the demo set first
// when there is no device file. false and a reason naming the file and the
// faulty entry when the folder or file cannot be used.
bool load_device_set(std::vector<SimDevice> &devices, std::string &error);

// Parses the text of a device file; error names the faulty entry.
bool parse_device_set(const std::string &text, std::vector<SimDevice> &devices, std::string &error);

// The demo set placed in the network of the given directed broadcast address
// (host byte order; 0 for the fallback network 192.168.100.0/24), as a device
// file text.
std::string demo_device_file(uint32_t broadcast);

}  // namespace zmr::sim
