/*
 * Reads a device's network state and WLAN scan results through a configuration handle, and turns
 * them into JSON. read_net and scan_wlan set step before each library call. A failed status
 * therefore comes back with the text of the step that failed. The JSON keeps raw codes next to any
 * names derived from them.
 */
#include "network_view.h"

#include <chrono>
#include <thread>

#include "cli.h"
#include "device_commands.h"

namespace zmr::cli {
namespace {

// A scan list longer than this is a device that does not stop.
constexpr unsigned kMaxNetworks = 256;

const char *cipher_name(int32_t code) {
    switch (code) {
        case 2: return "tkip";
        case 4: return "aes";
        default: return "unknown";
    }
}

// One protocol generation by name: its group cipher, its pairwise ciphers in
// the device's order and its key management, each code of suites a name.
ordered_json cipher_json(const zmrCipherInfo &c) {
    // A group cipher of 0xFF makes the whole generation null in the JSON.
    if (c.groupCipher == 0xFF) return nullptr;
    ordered_json pairwise = ordered_json::array(), management = ordered_json::array();
    for (int k = 0; k < 7; ++k) {
        // suites is read as seven 4-bit fields from the lowest up. Codes 2 and 4 are pairwise
        // ciphers, 9 and 10 are key management, and others are skipped. For example, 0xA4 gives
        // pairwise "aes" and management "psk".
        const uint32_t code = (uint32_t(c.suites) >> (4 * k)) & 0xF;
        if (code == 2 || code == 4) pairwise.push_back(cipher_name(int32_t(code)));
        else if (code == 9) management.push_back("radius");
        else if (code == 10) management.push_back("psk");
    }
    ordered_json j;
    j["group_cipher"] = cipher_name(c.groupCipher);
    j["group_cipher_code"] = c.groupCipher;
    j["pairwise"] = std::move(pairwise);
    j["key_management"] = std::move(management);
    j["suites_code"] = c.suites;
    j["info0"] = c.info0;
    j["info1"] = c.info1;
    return j;
}

// The security text without its trailing blank.
std::string security_text(const Network &n) {
    char text[256];
    // A failed text lookup shows "?" instead of failing the listing.
    if (zmrWlanGetSecurityText(text, sizeof text, n.capability, 0, &n.wpa, &n.wpa2) != zmrOK) return "?";
    return without_trailing_blanks(text);
}

}  // namespace

zmrStatus read_net(zmrConfigHandle h, NetInfo &n, std::string &step) {
    // step is set before each call, so a failure leaves the text of the call that failed.
    step = "cannot read the addresses";
    zmrStatus st = zmrNetworkGetAddressInfo(h, &n.address, &n.mac, &n.netmask, &n.gateway, &n.value12);
    if (st != zmrOK) return st;
    step = "cannot read the connection status";
    st = zmrNetworkGetConnectionStatus(h, &n.state, &n.value3, &n.value4, &n.value6, &n.value5, &n.value7);
    if (st != zmrOK) return st;
    step = "cannot read the host name";
    char name[256];
    st = zmrNetworkGetHostName(h, name, sizeof name);
    if (st != zmrOK) return st;
    n.host_name = from_device_text(name);
    step = "cannot read the RSSI and RTT values";
    int32_t rssi[14], rtt[14];
    uint32_t rssi_count = 0, rtt_count = 0;
    // Each buffer holds 14 values, and the library's counts size the vectors.
    st = zmrNetworkGetRssiRtt(h, rssi, 14, &rssi_count, rtt, 14, &rtt_count);
    if (st != zmrOK) return st;
    n.rssi.assign(rssi, rssi + rssi_count);
    n.rtt.assign(rtt, rtt + rtt_count);
    return zmrOK;
}

ordered_json net_json(int32_t channel, const NetInfo &n) {
    ordered_json j;
    j["channel"] = channel;
    j["address"] = address_text(n.address);
    j["netmask"] = address_text(n.netmask);
    j["gateway"] = address_text(n.gateway);
    j["mac"] = address_text(n.mac);
    j["value12"] = n.value12;
    j["state"] = n.state;
    j["value3"] = n.value3;
    j["value4"] = n.value4;
    j["value5"] = n.value5;
    j["value6"] = n.value6;
    j["value7"] = n.value7;
    j["host_name"] = n.host_name;
    j["rssi"] = n.rssi;
    j["rtt"] = n.rtt;
    return j;
}

zmrStatus scan_wlan(zmrConfigHandle h, uint32_t timeout_ms, std::vector<Network> &found, std::string &step) {
    step = "cannot start the scan";
    zmrStatus st = zmrWlanStartScan(h, 0, 0, 0);
    if (st != zmrOK) return st;
    // The device answers "not ready" while it scans: ask again until the time-out.
    step = "cannot read the scan results";
    // The deadline counts from the first attempt to read results, not per result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The loop stops at 256 networks, at the end of the list, or on an error.
    while (found.size() < kMaxNetworks) {
        Network n;
        // The buffer is zeroed and has one byte beyond 32 characters.
        char ssid[33] = {};
        st = zmrWlanGetScanResults(h, &n.value2, &n.value1, &n.mac, &n.value0, ssid, &n.capability, &n.value7,
                                   &n.wpa, &n.wpa2);
        // The end of the list is normal completion: zmrOK with what was gathered.
        if (st == zmrERR_NO_RESULTS) break;
        // Before the deadline, a time-out means the scan is still running: wait 200 ms and ask
        // again. After it, the time-out is returned as the failure.
        if (st == zmrERR_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (st != zmrOK) return st;
        n.ssid = ssid;
        n.security = security_text(n);
        found.push_back(std::move(n));
    }
    return zmrOK;
}

ordered_json network_json(const Network &n) {
    ordered_json j;
    add_ssid(j, n.ssid);
    j["mac"] = address_text(n.mac);
    j["security"] = n.security;
    j["signal"] = n.value2;
    j["capability"] = n.capability;
    j["value0"] = n.value0;
    j["value1"] = n.value1;
    j["value7"] = n.value7;
    // wpa and wpa2 are each null when cipher_json finds no group cipher.
    j["wpa"] = cipher_json(n.wpa);
    j["wpa2"] = cipher_json(n.wpa2);
    return j;
}

}  // namespace zmr::cli
