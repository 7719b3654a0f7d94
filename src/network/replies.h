// Request and reply layouts of the device's network and WLAN queries, and
// their unpacking. Replies are outside bytes: every reader here stays inside
// the fixed reply buffer and writes at most the caller's stated room.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zmrlib.h"

namespace zmr::network {

// Request codes of the configuration library's information query.
enum InfoCode : int32_t {
    kCodeMac = 4,
    kCodeRssiRtt = 6,
    kCodeStartScan = 7,
    kCodeScanRecord = 8,
    kCodeConnectionTest = 9,
    kCodeAddresses = 10,
    kCodeConnectionStatus = 12,
    kCodeScanName = 15,
    kCodeHostName = 22,
};

// Request and reply sizes in bytes.
inline constexpr uint32_t kAddressRequest = 6, kAddressReply = 13;
inline constexpr uint32_t kMacRequest = 6, kMacReply = 16;
inline constexpr uint32_t kStatusRequest = 6, kStatusReply = 8;
inline constexpr uint32_t kHostNameBlock = 28;   // request and reply
inline constexpr uint32_t kHostNamePiece = 22;   // name bytes per reply, from offset 6
inline constexpr uint32_t kHostNameMinSize = 26; // smallest caller buffer
inline constexpr unsigned kHostNameMaxQueries = 500;
inline constexpr uint32_t kRssiRttBlock = 28;     // request and reply
inline constexpr uint32_t kRssiRttEntries = 14;
inline constexpr uint32_t kStartScanRequest = 7, kScanReply = 28, kScanRequest = 1;
inline constexpr uint32_t kSsidMax = 32;         // longest SSID; the caller's buffer holds 33 bytes
inline constexpr uint32_t kSsidFirstPart = 18;   // SSID bytes of a first name reply
inline constexpr size_t kSecurityTextWork = 256;

// Address and MAC replies (codes 10 and 4) into the non-null records; only
// type and the named bytes of each record are written.
void unpack_addresses(const uint8_t (&addresses)[kAddressReply], const uint8_t (&mac)[kMacReply],
                      zmrAddress *address, zmrAddress *mac_out, zmrAddress *netmask, zmrAddress *gateway,
                      int32_t *value12);

// The library state of a device connection state code.
int32_t connection_state(uint8_t device_code);

// Connection status reply (code 12) into the non-null values.
void unpack_connection_status(const uint8_t (&reply)[kStatusReply], int32_t *state, int32_t *value3,
                              int32_t *value4, int32_t *value6, int32_t *value5, int32_t *value7);

// The request for the host name piece that starts at offset.
void host_name_request(uint8_t (&request)[kHostNameBlock], uint16_t offset);

// Copies one host name reply into name at offset, at most room bytes.
// Returns the bytes copied; last is set when the piece ends the name.
uint32_t take_host_name_piece(const uint8_t (&reply)[kHostNameBlock], char *name, uint32_t offset, uint32_t room,
                              bool &last);

// RSSI (signed) and RTT (unsigned) lists of a code 6 reply; each list stops at
// its first 0, at 14 entries or at the caller's size.
uint32_t unpack_rssi(const uint8_t (&reply)[kRssiRttBlock], int32_t *rssi, uint32_t size);
uint32_t unpack_rtt(const uint8_t (&reply)[kRssiRttBlock], int32_t *rtt, uint32_t size);

// The start-scan request: three parameters' low bytes, the third with bit 7 set.
void start_scan_request(uint8_t (&request)[kStartScanRequest], int32_t p1, int32_t p2, int32_t p3);

// One name reply (code 15) of a scan result. first tells whether it answers
// the first query of a network.
enum class NameStep {
    Complete,      // the SSID is whole
    NeedMore,      // a first part: ask for the continuation
    Exhausted,     // 0xFF: no more networks
    NotReady,      // 0xFE
    Malformed,     // a longer SSID than 802.11 allows, or a part out of turn
};
NameStep take_name_reply(const uint8_t (&reply)[kScanReply], bool first, zmrAddress *mac, char *ssid);

// Scan record reply (code 8) into the caller's values.
void unpack_scan_record(const uint8_t (&reply)[kScanReply], int32_t *value0, int32_t *value1, int32_t *value2,
                        int32_t *capability, int32_t *value7, zmrCipherInfo *wpa, zmrCipherInfo *wpa2);

// The readable security text of a scanned network, into work (256 bytes).
// Returns its length.
size_t security_text(char (&work)[kSecurityTextWork], int32_t capability, const zmrCipherInfo &wpa,
                     const zmrCipherInfo &wpa2);

}  // namespace zmr::network
