// A configured device's network state and WLAN scan, read through the public
// API and shown as JSON: shared by zmr net / wlan scan and the page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "zmrlib.h"

namespace zmr::cli {

struct NetInfo {
    zmrAddress address{}, mac{}, netmask{}, gateway{};
    int32_t value12 = 0;
    int32_t state = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0, value7 = 0;
    std::string host_name;
    std::vector<int32_t> rssi, rtt;
};

// Reads everything zmr net shows from an open session. On failure step says
// what could not be read ("cannot read the addresses", ...).
zmrStatus read_net(zmrConfigHandle h, NetInfo &n, std::string &step);
ordered_json net_json(int32_t channel, const NetInfo &n);

struct Network {
    std::string ssid;
    zmrAddress mac{};
    int32_t value0 = 0, value1 = 0, value2 = 0, capability = 0, value7 = 0;
    zmrCipherInfo wpa{}, wpa2{};
    std::string security;
};

// Starts a scan and collects its results, asking again while the device
// answers "not ready" until timeout_ms. On failure step says which call failed.
zmrStatus scan_wlan(zmrConfigHandle h, uint32_t timeout_ms, std::vector<Network> &found, std::string &step);
ordered_json network_json(const Network &n);

}  // namespace zmr::cli
