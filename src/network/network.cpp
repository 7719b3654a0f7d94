// Network status queries on an open configuration session.
#include <cstring>

#include "frame/frame.h"
#include "network/query.h"

using zmr::config::mapFlashResult;
using zmr::frame::guarded;
using zmr::frame::initialised;
namespace net = zmr::network;

// Sends a single byte, 1 for any nonzero enable and 0 otherwise, and asks for a zero-length reply,
// so nothing is read back.
extern "C" ZMR_API zmrStatus zmrNetworkConnectionTest(zmrConfigHandle handle, int32_t enable) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        // A bad handle or a free slot counts as a parameter error.
        if (!net::session_area(handle, area)) return zmrERR_PARAMETER;
        const uint8_t request[1] = {uint8_t(enable != 0 ? 1 : 0)};
        uint8_t no_reply[1] = {};
        return mapFlashResult(net::query(area, net::kCodeConnectionTest, request, sizeof request, no_reply, 0));
    });
}

// Needs two queries, addresses and then the MAC. Nothing is written to the outputs unless both
// succeed, so a failure leaves the caller's records untouched.
extern "C" ZMR_API zmrStatus zmrNetworkGetAddressInfo(zmrConfigHandle handle, zmrAddress *address, zmrAddress *mac,
                                                      zmrAddress *netmask, zmrAddress *gateway, int32_t *value12) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        if (!net::session_area(handle, area)) return zmrERR_PARAMETER;
        const uint8_t request[net::kAddressRequest] = {};
        uint8_t addresses[net::kAddressReply] = {};
        int32_t result = net::query(area, net::kCodeAddresses, request, sizeof request, addresses, sizeof addresses);
        if (result != 0) return mapFlashResult(result);
        uint8_t mac_reply[net::kMacReply] = {};
        // Uses the same zeroed request; only its first kMacRequest bytes are sent.
        result = net::query(area, net::kCodeMac, request, net::kMacRequest, mac_reply, sizeof mac_reply);
        if (result != 0) return mapFlashResult(result);
        net::unpack_addresses(addresses, mac_reply, address, mac, netmask, gateway, value12);
        return zmrOK;
    });
}

// Any output may be null; only the non-null ones are filled, and only after the query succeeded.
extern "C" ZMR_API zmrStatus zmrNetworkGetConnectionStatus(zmrConfigHandle handle, int32_t *state, int32_t *value3,
                                                           int32_t *value4, int32_t *value6, int32_t *value5,
                                                           int32_t *value7) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        if (!net::session_area(handle, area)) return zmrERR_PARAMETER;
        const uint8_t request[net::kStatusRequest] = {};
        uint8_t reply[net::kStatusReply] = {};
        const int32_t result =
            net::query(area, net::kCodeConnectionStatus, request, sizeof request, reply, sizeof reply);
        if (result != 0) return mapFlashResult(result);
        net::unpack_connection_status(reply, state, value3, value4, value6, value5, value7);
        return zmrOK;
    });
}

// Reads the name in pieces of up to 22 bytes, each asked for at the current offset, until a piece
// ends the name or the buffer is full.
extern "C" ZMR_API zmrStatus zmrNetworkGetHostName(zmrConfigHandle handle, char *hostName, uint32_t hostNameSize) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        // Unlike the other queries, a free slot is a refusal, not a bad handle.
        if (uint32_t(handle) > 63) return zmrERR_PARAMETER;
        VelaArea area = nullptr;
        if (!net::session_area(handle, area)) return zmrERR_PERMISSION_DENIED;
        if (hostName == nullptr || hostNameSize < net::kHostNameMinSize) return zmrERR_PARAMETER;

        // Keeps one byte for the terminator. For hostNameSize 30, capacity is 29. A first full
        // piece takes 22 bytes and leaves 7 of room. A second piece reporting 10 bytes copies 7,
        // fills the buffer and ends the loop, and the terminator then goes at offset 29.
        const uint32_t capacity = hostNameSize - 1;
        uint32_t room = capacity;
        uint32_t offset = 0;
        // The bound stops a device that never ends the name; 500 full pieces
        // keep the offset within its 16-bit request field.
        for (unsigned i = 0; i < net::kHostNameMaxQueries; ++i) {
            uint8_t request[net::kHostNameBlock];
            net::host_name_request(request, uint16_t(offset));
            uint8_t reply[net::kHostNameBlock] = {};
            // Any query failure is reported as generic; the device library's result is not mapped
            // here.
            if (net::query(area, net::kCodeHostName, request, sizeof request, reply, sizeof reply) != 0)
                return zmrERR_GENERIC;
            bool last = false;
            const uint32_t k = net::take_host_name_piece(reply, hostName, offset, room, last);
            offset += k;
            room -= k;
            if (last) break;
        }
        // No byte was copied at all, even when the first piece reported an empty name.
        if (room == capacity) return zmrERR_GENERIC;
        hostName[offset] = '\0';
        return zmrOK;
    });
}

// Both counts are needed. An array may be null only when its size is 0, and its count then comes
// out 0.
extern "C" ZMR_API zmrStatus zmrNetworkGetRssiRtt(zmrConfigHandle handle, int32_t *rssi, uint32_t rssiSize,
                                                  uint32_t *rssiCount, int32_t *rtt, uint32_t rttSize,
                                                  uint32_t *rttCount) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        if (!net::session_area(handle, area)) return zmrERR_PARAMETER;
        if (rssiCount == nullptr || rttCount == nullptr || (rssi == nullptr && rssiSize != 0) ||
            (rtt == nullptr && rttSize != 0))
            return zmrERR_PARAMETER;
        // The same zeroed block is the request and receives the reply.
        uint8_t block[net::kRssiRttBlock] = {};
        // The counts are set only after a successful query.
        const int32_t result = net::query(area, net::kCodeRssiRtt, block, sizeof block, block, sizeof block);
        if (result != 0) return mapFlashResult(result);
        *rssiCount = net::unpack_rssi(block, rssi, rssiSize);
        *rttCount = net::unpack_rtt(block, rtt, rttSize);
        return zmrOK;
    });
}
