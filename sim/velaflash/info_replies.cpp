/*
 * Answers the simulated information queries from a device's network description: answer_info
 * checks each request against a per-code size table, then builds the reply. Queries 7, 15 and 8
 * share the ScanCursor. Query 7 restarts the scan, each 15 returns the next network's name block
 * (plus a continuation block when the SSID exceeds 18 bytes), and 8 returns that network's record
 * and advances. The cursor is the only state kept between calls.
 */
#include "info_replies.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"

namespace zmr::sim::flash {
namespace {

// Size of the fixed reply block that most queries use.
constexpr uint32_t kBlock = 28;
// SSID bytes that fit in the first name block; any remainder goes into a continuation block.
constexpr size_t kFirstPart = 18;

// Sizes each query takes: the request exactly, the reply at least.
struct Shape {
    int32_t code;
    uint32_t request, reply;
};
// Query 9 has a minimum reply of 0, so it is the one code that accepts a null reply buffer.
constexpr Shape kShapes[] = {
    {4, 6, 6}, {6, 28, 28}, {7, 7, 1}, {8, 1, 28}, {9, 1, 0}, {10, 6, 13}, {12, 6, 8}, {15, 1, 28}, {22, 28, 28},
};

// Returns 0xFE before any scan and 0xFF past the last network, each as a 1-byte reply, though all
// 28 bytes are zeroed. A first block holds the SSID length at 0, up to 18 SSID bytes from 1 and
// the MAC at 19. For a 25-byte SSID, the first call sends length 25 and 18 bytes; the next sends
// 0x80|25 = 0x99 and the remaining 7.
uint32_t name_reply(const SimNetwork &net, ScanCursor &cursor, uint8_t *reply) {
    std::memset(reply, 0, kBlock);
    if (!cursor.started) {
        reply[0] = 0xFE;
        return 1;
    }
    if (cursor.phase == ScanCursor::Phase::Record) {
        // The caller skipped the record: move on to the next network.
        ++cursor.next;
        cursor.phase = ScanCursor::Phase::Name;
    }
    if (cursor.next >= net.scan.size()) {
        reply[0] = 0xFF;
        return 1;
    }
    const SimScanEntry &e = net.scan[cursor.next];
    const size_t length = e.ssid.size();
    if (cursor.phase == ScanCursor::Phase::Continuation) {
        reply[0] = uint8_t(0x80 | length);
        std::memcpy(reply + 1, e.ssid.data() + kFirstPart, length - kFirstPart);
        cursor.phase = ScanCursor::Phase::Record;
        return kBlock;
    }
    reply[0] = uint8_t(length);
    std::memcpy(reply + 1, e.ssid.data(), std::min(length, kFirstPart));
    std::memcpy(reply + 19, e.mac.data(), 6);
    cursor.phase = length > kFirstPart ? ScanCursor::Phase::Continuation : ScanCursor::Phase::Record;
    return kBlock;
}

// Packs one scan entry into 28 bytes, with multi-byte fields little-endian; a group byte of 0xFF
// marks WPA or WPA2 as not offered.
void record_reply(const SimScanEntry &e, uint8_t *reply) {
    std::memset(reply, 0, kBlock);
    reply[0] = e.value0;
    reply[1] = e.value1;
    reply[2] = uint8_t(e.signal);
    common::store_le16(reply + 3, e.wpa.info0);
    common::store_le16(reply + 5, e.wpa2.info0);
    reply[7] = e.value7;
    reply[8] = e.wpa.offered ? e.wpa.group : 0xFF;
    reply[9] = e.wpa2.offered ? e.wpa2.group : 0xFF;
    common::store_le32(reply + 10, e.wpa.suites);
    common::store_le32(reply + 14, e.wpa2.suites);
    common::store_le16(reply + 18, e.capability);
    common::store_le16(reply + 20, e.wpa.info1);
    common::store_le16(reply + 22, e.wpa2.info1);
}

}  // namespace

int32_t answer_info(const SimNetwork &net, ScanCursor &cursor, int32_t code, const uint8_t *request,
                    uint32_t request_length, uint8_t *reply, uint32_t reply_size, uint32_t *reply_length) {
    const Shape *shape = nullptr;
    for (const Shape &s : kShapes)
        if (s.code == code) shape = &s;
    // A null request is refused for every code, including the 1-byte ones, and nothing is written
    // on refusal.
    if (shape == nullptr || request == nullptr || request_length != shape->request || reply_size < shape->reply ||
        (reply == nullptr && shape->reply != 0))
        return kBadParameter;

    uint32_t length = 0;
    switch (code) {
        case 4:
            std::memcpy(reply, net.mac.data(), 6);
            length = 6;
            break;
        case 6: {
            uint8_t block[kBlock] = {};
            // Up to 14 RSSI values go in bytes 0 to 13 and up to 14 RTT values in 14 to 27; absent
            // values stay zero.
            for (size_t i = 0; i < net.rssi.size() && i < 14; ++i) block[i] = uint8_t(net.rssi[i]);
            for (size_t i = 0; i < net.rtt.size() && i < 14; ++i) block[14 + i] = net.rtt[i];
            std::memcpy(reply, block, kBlock);  // request and reply may be one buffer
            length = kBlock;
            break;
        }
        case 7:
            if (!net.wlan) {
                reply[0] = 0xFF;  // no radio: the device refuses the scan
            } else {
                reply[0] = 0;
                // A new scan returns the cursor to the first network in the name phase.
                cursor = ScanCursor{};
                cursor.started = true;
            }
            length = 1;
            break;
        case 8:
            // A record is given only once a name query has finished the current network's name;
            // otherwise kNoResults, with nothing written.
            if (cursor.phase != ScanCursor::Phase::Record || cursor.next >= net.scan.size()) return kNoResults;
            record_reply(net.scan[cursor.next], reply);
            ++cursor.next;
            cursor.phase = ScanCursor::Phase::Name;
            length = kBlock;
            break;
        case 9:
            // Only checks that its 1-byte argument is 0 or 1; the reply is empty.
            if (request[0] > 1) return kBadParameter;
            break;
        case 10:
            std::memcpy(reply, net.address.data(), 4);
            std::memcpy(reply + 4, net.netmask.data(), 4);
            std::memcpy(reply + 8, net.gateway.data(), 4);
            reply[12] = net.value12;
            length = 13;
            break;
        case 12:
            std::memcpy(reply, net.status.data(), 8);
            length = 8;
            break;
        case 15:
            length = name_reply(net, cursor, reply);
            break;
        case 22: {
            const size_t offset = common::load_le16(request);
            // Hands out the host name in chunks of up to 22 bytes from the requested offset: for a
            // 30-byte name, offset 0 gives 22 bytes and offset 22 gives 8. An offset at or past
            // the end gives length 0. The chunk length goes in bytes 2 and 3 and the text starts
            // at byte 6.
            const size_t n = offset < net.host_name.size() ? std::min<size_t>(22, net.host_name.size() - offset) : 0;
            std::memset(reply, 0, kBlock);
            common::store_le16(reply + 2, uint16_t(n));
            if (n != 0) std::memcpy(reply + 6, net.host_name.data() + offset, n);
            length = kBlock;
            break;
        }
        default: break;
    }
    // reply_length is optional; refused queries return earlier and leave it untouched.
    if (reply_length != nullptr) *reply_length = length;
    return kOk;
}

}  // namespace zmr::sim::flash
