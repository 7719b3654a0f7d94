/*
 * Decodes the fixed-size replies of the device's network and scan queries and builds their
 * requests. Multi-byte fields are little-endian and are read at fixed byte offsets. Every copy is
 * bounded by the reply layout and by the room the caller states. Scan names arrive as one reply or
 * as a first part and a continuation, which take_name_reply checks for order. security_text turns
 * the two cipher records of a scan record into readable text through a bounded append.
 */
#include "network/replies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"

namespace zmr::network {

using common::load_le16;
using common::load_le32;

namespace {

// Writes type and the first n bytes of the address; the record's other bytes keep their values.
void set_address(zmrAddress *a, uint32_t type, const uint8_t *bytes, size_t n) {
    a->type = type;
    std::memcpy(a->address, bytes, n);
}

}  // namespace

// Address bytes 0–3, netmask 4–7, gateway 8–11 and value12 from byte 12; the MAC is the first 6
// bytes of its own reply.
void unpack_addresses(const uint8_t (&addresses)[kAddressReply], const uint8_t (&mac)[kMacReply],
                      zmrAddress *address, zmrAddress *mac_out, zmrAddress *netmask, zmrAddress *gateway,
                      int32_t *value12) {
    if (mac_out != nullptr) set_address(mac_out, zmrAddressTypeMAC, mac, 6);
    if (address != nullptr) set_address(address, zmrAddressTypeIPV4, addresses, 4);
    if (netmask != nullptr) set_address(netmask, zmrAddressTypeIPV4, addresses + 4, 4);
    if (gateway != nullptr) set_address(gateway, zmrAddressTypeIPV4, addresses + 8, 4);
    if (value12 != nullptr) *value12 = addresses[12];
}

// Several device codes share a state: 2 and 4 both give 6, and 5, 6 and 12 give 10. Any unlisted
// code gives 0.
int32_t connection_state(uint8_t device_code) {
    switch (device_code) {
        case 1: return 4;
        case 2:
        case 4: return 6;
        case 5:
        case 6:
        case 12: return 10;
        case 7: return 11;
        default: return 0;
    }
}

void unpack_connection_status(const uint8_t (&reply)[kStatusReply], int32_t *state, int32_t *value3,
                              int32_t *value4, int32_t *value6, int32_t *value5, int32_t *value7) {
    if (state != nullptr) *state = connection_state(reply[0]);
    // Scaled by 500: a byte of 20 gives 10000.
    if (value3 != nullptr) *value3 = int32_t(reply[3]) * 500;
    if (value4 != nullptr) *value4 = int32_t(reply[4]) * 500;
    if (value6 != nullptr) *value6 = reply[6];
    // Bytes 5 and 7 are sign-extended, so 0xC4 gives -60; byte 6 stays unsigned.
    if (value5 != nullptr) *value5 = int8_t(reply[5]);
    if (value7 != nullptr) *value7 = int8_t(reply[7]);
}

// Offset in bytes 0–1, the value 2 in bytes 4–5, every other byte zero.
void host_name_request(uint8_t (&request)[kHostNameBlock], uint16_t offset) {
    std::memset(request, 0, sizeof request);
    common::store_le16(request, offset);
    common::store_le16(request + 4, 2);
}

uint32_t take_host_name_piece(const uint8_t (&reply)[kHostNameBlock], char *name, uint32_t offset, uint32_t room,
                              bool &last) {
    // The length the device reports for this piece sits in bytes 2–3, and the name bytes start at
    // byte 6.
    const uint32_t n = load_le16(reply + 2);
    const uint32_t k = std::min({room, n, kHostNamePiece});
    std::memcpy(name + offset, reply + 6, k);
    // A short piece is the last one; so is a full one that fills the buffer.
    last = n != kHostNamePiece || k == room;
    return k;
}

uint32_t unpack_rssi(const uint8_t (&reply)[kRssiRttBlock], int32_t *rssi, uint32_t size) {
    const uint32_t limit = std::min(size, kRssiRttEntries);
    uint32_t i = 0;
    // Stops at the first zero byte; bytes 0–13 are sign-extended, so 0xB0 gives -80.
    for (; i < limit && reply[i] != 0; ++i) rssi[i] = int8_t(reply[i]);
    return i;
}

uint32_t unpack_rtt(const uint8_t (&reply)[kRssiRttBlock], int32_t *rtt, uint32_t size) {
    const uint32_t limit = std::min(size, kRssiRttEntries);
    uint32_t i = 0;
    // RTT entries are bytes 14–27, read unsigned.
    for (; i < limit && reply[kRssiRttEntries + i] != 0; ++i) rtt[i] = reply[kRssiRttEntries + i];
    return i;
}

void start_scan_request(uint8_t (&request)[kStartScanRequest], int32_t p1, int32_t p2, int32_t p3) {
    std::memset(request, 0, sizeof request);
    request[4] = uint8_t(p1);
    request[5] = uint8_t(p2);
    // Only low bytes are kept, with bit 7 forced on the third: p3 = 3 gives 0x83.
    request[6] = uint8_t(uint8_t(p3) | 0x80);
}

NameStep take_name_reply(const uint8_t (&reply)[kScanReply], bool first, zmrAddress *mac, char *ssid) {
    const uint8_t head = reply[0];
    if (head == 0xFF) return NameStep::Exhausted;
    if (head == 0xFE) return NameStep::NotReady;
    // The low 7 bits give the whole SSID's length; bit 7 marks a continuation reply.
    const uint32_t length = head & 0x7Fu;
    const bool continuation = (head & 0x80u) != 0;
    // No SSID is longer than 32 bytes: a longer one would overrun the caller's
    // 33 bytes and the 28-byte reply. Parts must come first part, then
    // continuation: a continuation alone would leave the first 18 characters
    // unset, and a second first part could keep the call asking for ever.
    if (length > kSsidMax) return NameStep::Malformed;
    const bool split = length > kSsidFirstPart;
    // Applies only when the length exceeds 18. For a 25-byte SSID, the first reply (first true,
    // bit 7 clear) copies 18 bytes and asks for more, and the continuation (first false, bit 7
    // set) copies the last 7 bytes at offset 18.
    if (split && continuation == first) return NameStep::Malformed;

    // The MAC is taken from bytes 19–24 of a reply that is not a continuation.
    if (!continuation) set_address(mac, zmrAddressTypeMAC, reply + 19, 6);
    NameStep step = NameStep::Complete;
    if (!split) {
        std::memcpy(ssid, reply + 1, length);
    } else if (continuation) {
        std::memcpy(ssid + kSsidFirstPart, reply + 1, length - kSsidFirstPart);
    } else {
        std::memcpy(ssid, reply + 1, kSsidFirstPart);
        step = NameStep::NeedMore;
    }
    // For a first part, the terminator already sits at the full length; the continuation fills
    // bytes 18 up to it.
    ssid[length] = '\0';
    return step;
}

void unpack_scan_record(const uint8_t (&reply)[kScanReply], int32_t *value0, int32_t *value1, int32_t *value2,
                        int32_t *capability, int32_t *value7, zmrCipherInfo *wpa, zmrCipherInfo *wpa2) {
    *value0 = reply[0];
    *value1 = reply[1];
    *value2 = int8_t(reply[2]);
    wpa->info0 = load_le16(reply + 3);
    wpa2->info0 = load_le16(reply + 5);
    *value7 = reply[7];
    wpa->groupCipher = reply[8];
    wpa2->groupCipher = reply[9];
    wpa->suites = int32_t(load_le32(reply + 10));
    wpa2->suites = int32_t(load_le32(reply + 14));
    *capability = load_le16(reply + 18);
    wpa->info1 = load_le16(reply + 20);
    wpa2->info1 = load_le16(reply + 22);
}

namespace {

// Appends text; the rules never produce more than 151 characters, so the
// bound only guards against a future rule.
void append(char (&work)[kSecurityTextWork], size_t &length, const char *text) {
    // Text that would not fit with its terminator is dropped whole rather than cut.
    const size_t n = std::strlen(text);
    if (length + n >= sizeof work) return;
    std::memcpy(work + length, text, n + 1);
    length += n;
}

void append_generation(char (&work)[kSecurityTextWork], size_t &length, const char *name,
                       const zmrCipherInfo &info) {
    append(work, length, name);
    // A group cipher of 4 reads as AES and 2 as TKIP; any other value adds nothing.
    if (info.groupCipher == 4) append(work, length, "G-AES ");
    else if (info.groupCipher == 2) append(work, length, "G-TKIP ");
    const uint32_t suites = uint32_t(info.suites);
    size_t k = 1;
    // Reads seven 4-bit fields of suites, lowest first, and numbers the pairwise ciphers from 1.
    // Suites 0x0A4 give "P1-AES (PSK) ".
    for (int i = 0; i < 7; ++i) {
        char piece[16];
        switch ((suites >> (4 * i)) & 0xFu) {
            case 4:
                std::snprintf(piece, sizeof piece, "P%zu-AES ", k++);
                append(work, length, piece);
                break;
            case 2:
                std::snprintf(piece, sizeof piece, "P%zu-TKIP ", k++);
                append(work, length, piece);
                break;
            case 10: append(work, length, "(PSK) "); break;
            case 9: append(work, length, "(RADIUS) "); break;
            default: break;
        }
    }
}

}  // namespace

size_t security_text(char (&work)[kSecurityTextWork], int32_t capability, const zmrCipherInfo &wpa,
                     const zmrCipherInfo &wpa2) {
    size_t length = 0;
    work[0] = '\0';
    // 0xFF in both group ciphers means no WPA or WPA2 record, and then capability bit 0x10 chooses
    // between WEP and OPEN.
    if (wpa.groupCipher == 0xFF && wpa2.groupCipher == 0xFF)
        append(work, length, (capability & 0x10) != 0 ? "WEP " : "OPEN ");
    if (wpa.groupCipher != 0xFF) append_generation(work, length, "WPA: ", wpa);
    if (wpa2.groupCipher != 0xFF) append_generation(work, length, "WPA2: ", wpa2);
    // Length without the terminator.
    return length;
}

}  // namespace zmr::network
