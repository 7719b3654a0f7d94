// Device replies through every reply parser of the network and WLAN exports:
// the first byte chooses the exports and buffer sizes, the rest are the
// replies (see fake_device.cpp). Checked: nothing is written past a caller's
// buffer, texts end inside it, counts stay within sizes, and no export keeps
// asking a device that never stops.
#include <cstring>

#include "fake_device.h"
#include "targets.h"
#include "zmrlib.h"

namespace zmr::fuzz {
namespace {

// The channel number doubles as the handle, since session() demands that the opened handle equals
// it.
constexpr zmrConfigHandle kChannel = 0;
// Buffers are filled with this byte beyond the size an export is given; any other value there
// afterwards means a write past the buffer.
constexpr uint8_t kCanary = 0xA5;

// Opens the session once; the fake library keeps no state between inputs.
bool session() {
    // The static is initialised on the first call only, so a failed open stays failed, and every
    // later input aborts through the check in device_replies.
    static const bool open = [] {
        zmrInitializeLibrary();
        zmrConfigHandle h = -1;
        return zmrConfigOpenEx(kChannel, zmrCONFIG_ERASE, "", &h, 0) == zmrOK && h == kChannel;
    }();
    return open;
}

bool canaries_intact(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kCanary) return false;
    return true;
}

void addresses() {
    zmrAddress a[4];
    int32_t value12 = 0;
    const zmrStatus st = zmrNetworkGetAddressInfo(kChannel, &a[0], &a[1], &a[2], &a[3], &value12);
    check(st != zmrOK || (value12 >= 0 && value12 <= 255), "value12 out of range");
    // device_replies installs a fresh ReplyStream for each input, so this counts only the queries
    // made for this input.
    check(replies().queries <= 2, "address info asked more than twice");
}

void status() {
    int32_t v[6];
    const zmrStatus st = zmrNetworkGetConnectionStatus(kChannel, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (st == zmrOK) {
        check(v[0] == 0 || v[0] == 4 || v[0] == 6 || v[0] == 10 || v[0] == 11, "unknown library state");
        // v[1] must be a multiple of 500, and v[4] must fit a signed byte.
        check(v[1] % 500 == 0 && v[4] >= -128 && v[4] <= 127, "status values out of range");
    }
}

void host_name(uint8_t choice) {
    // An odd choice gives a small buffer of 26 + choice / 2 (choice 7 gives 29); an even choice
    // gives the full 26 + 22 * 600 = 13226 bytes.
    const uint32_t size = choice & 1 ? 26 + (choice >> 1) : 26 + 22 * 600u;
    // The buffer is static to keep its 13290 bytes off the stack, and it is refilled with canaries
    // on every call.
    static uint8_t buffer[26 + 22 * 600 + 64];
    std::memset(buffer, kCanary, sizeof buffer);
    const zmrStatus st = zmrNetworkGetHostName(kChannel, reinterpret_cast<char *>(buffer), size);
    check(replies().queries <= 500, "host name asked more than 500 times");
    check(canaries_intact(buffer + size, 64), "host name written past the buffer");
    if (st == zmrOK) check(std::memchr(buffer, 0, size) != nullptr, "host name without its end");
}

void rssi_rtt(uint8_t choice) {
    // Each size runs from 0 to 16; for example, choice 40 gives 40 % 17 = 6 RSSI slots and (40 /
    // 17) % 17 = 2 RTT slots.
    const uint32_t rssi_size = choice % 17, rtt_size = (choice / 17) % 17;
    int32_t rssi[32], rtt[32];
    std::memset(rssi, kCanary, sizeof rssi);
    std::memset(rtt, kCanary, sizeof rtt);
    // The counts are seeded with 99, above any allowed size, so a success that leaves a count
    // unset fails the check.
    uint32_t nr = 99, nt = 99;
    if (zmrNetworkGetRssiRtt(kChannel, rssi, rssi_size, &nr, rtt, rtt_size, &nt) == zmrOK) {
        check(nr <= rssi_size && nr <= 14 && nt <= rtt_size && nt <= 14, "more values than room");
        for (uint32_t i = 0; i < nr; ++i) check(rssi[i] != 0 && rssi[i] >= -128 && rssi[i] <= 127, "bad RSSI");
        for (uint32_t i = 0; i < nt; ++i) check(rtt[i] > 0 && rtt[i] <= 255, "bad RTT");
    }
    // The canaries are checked whatever the status, from each array's given size up to its 32
    // slots.
    check(canaries_intact(reinterpret_cast<uint8_t *>(rssi + rssi_size), sizeof rssi - 4 * rssi_size) &&
              canaries_intact(reinterpret_cast<uint8_t *>(rtt + rtt_size), sizeof rtt - 4 * rtt_size),
          "values written past the arrays");
}

void security(const zmrCipherInfo &wpa, const zmrCipherInfo &wpa2, int32_t capability, uint8_t choice) {
    uint8_t text[300];
    std::memset(text, kCanary, sizeof text);
    // Since choice is a byte, at least 45 of the 300 bytes always stay as canaries.
    const uint32_t size = choice;  // 0 to 255
    const zmrStatus st = zmrWlanGetSecurityText(reinterpret_cast<char *>(text), size, capability, 0, &wpa, &wpa2);
    check(canaries_intact(text + size, sizeof text - size), "security text written past the buffer");
    // A size of 0 leaves no room even for the NUL, so only the canaries apply.
    if (size != 0) check(std::memchr(text, 0, size) != nullptr, "security text without its end");
    check(st == zmrOK || st == zmrERR_PARAMETER, "unexpected security text status");
}

void scan(uint8_t choice) {
    zmrWlanStartScan(kChannel, choice, choice >> 1, choice >> 2);
    // At most 300 results are asked for, which bounds the loop even when the replies never report
    // an end.
    for (int i = 0; i < 300; ++i) {
        const unsigned before = replies().queries;
        int32_t value0, value1, value2, capability, value7;
        zmrAddress mac;
        zmrCipherInfo wpa, wpa2;
        // This holds 33 bytes of SSID text followed by 16 canary bytes.
        uint8_t ssid[33 + 16];
        std::memset(ssid, kCanary, sizeof ssid);
        const zmrStatus st = zmrWlanGetScanResults(kChannel, &value2, &value1, &mac, &value0,
                                                   reinterpret_cast<char *>(ssid), &capability, &value7, &wpa, &wpa2);
        check(canaries_intact(ssid + 33, 16), "SSID written past 33 bytes");
        check(replies().queries - before <= 3, "one scan result took more than three queries");
        if (st != zmrOK) {
            // A timeout moves on to the next result; any other failure ends the scan.
            if (st != zmrERR_TIMEOUT) return;
            continue;
        }
        check(std::memchr(ssid, 0, 33) != nullptr, "SSID without its end");
        // Each result tries the security text with another buffer size, choice + i, which wraps at
        // 256.
        security(wpa, wpa2, capability, uint8_t(choice + i));
    }
}

}  // namespace

int device_replies(const uint8_t *data, size_t size) {
    check(session(), "cannot open the fuzzing session");
    // The session is opened before this length test, so a failed open is reported even for short
    // inputs.
    if (size < 2) return 0;
    ReplyStream &s = replies();
    // The stream becomes the bytes after the two header bytes, with position and query count reset
    // to zero.
    s = ReplyStream{data + 2, size - 2, 0, 0};
    const uint8_t choice = data[1];
    // Cases 0 to 4 run one export; case 5 runs several in turn on one stream, so each later export
    // reads the replies left by the earlier ones.
    switch (data[0] % 6) {
        case 0: addresses(); break;
        case 1: status(); break;
        case 2: host_name(choice); break;
        case 3: rssi_rtt(choice); break;
        case 4: scan(choice); break;
        default:
            addresses();
            status();
            rssi_rtt(choice);
            host_name(choice);
            // The result goes unchecked; the call only drives more replies through the parsers.
            zmrNetworkConnectionTest(kChannel, choice);
            break;
    }
    return 0;
}

}  // namespace zmr::fuzz
