// WLAN scanning on an open configuration session, and the security text of a
// scanned network.
#include <algorithm>
#include <cstring>

#include "frame/frame.h"
#include "network/query.h"

using zmr::config::mapFlashResult;
using zmr::frame::guarded;
using zmr::frame::initialised;
namespace net = zmr::network;

// The three scan parameters are packed into the request. Before the scan code is queried, the
// handle is resolved to its session area. A nonzero query result goes through mapFlashResult. When
// the query succeeds, a first reply byte of 0xFF becomes zmrERR_TIMEOUT and any other value
// becomes zmrOK.
extern "C" ZMR_API zmrStatus zmrWlanStartScan(zmrConfigHandle handle, int32_t scanParam1, int32_t scanParam2,
                                              int32_t scanParam3) {
    // This check runs outside guarded, so an uninitialised library returns before the session is
    // looked up.
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        if (!net::session_area(handle, area)) return zmrERR_PARAMETER;
        uint8_t request[net::kStartScanRequest];
        net::start_scan_request(request, scanParam1, scanParam2, scanParam3);
        uint8_t reply[net::kScanReply] = {};
        const int32_t result = net::query(area, net::kCodeStartScan, request, sizeof request, reply, sizeof reply);
        if (result != 0) return mapFlashResult(result);
        return reply[0] == 0xFF ? zmrERR_TIMEOUT : zmrOK;
    });
}

// The MAC and SSID come from one or more name queries, and the other outputs come from a single
// record query. The record query is made only after the name step reports Complete.
extern "C" ZMR_API zmrStatus zmrWlanGetScanResults(zmrConfigHandle handle, int32_t *value2, int32_t *value1,
                                                   zmrAddress *mac, int32_t *value0, char *ssid,
                                                   int32_t *capability, int32_t *value7, zmrCipherInfo *wpaInfo,
                                                   zmrCipherInfo *wpa2Info) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        if (!net::session_area(handle, area)) return zmrERR_PARAMETER;
        // The pointers are checked after the handle, so a bad handle and a missing output pointer
        // both give zmrERR_PARAMETER. On either failure nothing is written.
        if (value2 == nullptr || value1 == nullptr || mac == nullptr || value0 == nullptr || ssid == nullptr ||
            capability == nullptr || value7 == nullptr || wpaInfo == nullptr || wpa2Info == nullptr)
            return zmrERR_PARAMETER;

        // The same zeroed request is sent for every name query and for the record query.
        const uint8_t request[net::kScanRequest] = {};
        // A name takes one reply, or a first part and its continuation.
        for (bool first = true;; first = false) {
            // The reply is zeroed on each pass so that no bytes carry over from the previous part.
            uint8_t reply[net::kScanReply] = {};
            const int32_t result = net::query(area, net::kCodeScanName, request, sizeof request, reply, sizeof reply);
            if (result != 0) return mapFlashResult(result);
            // first is true only on the first pass. A step other than the four checked here sends
            // the name query again, with first false.
            const net::NameStep step = net::take_name_reply(reply, first, mac, ssid);
            if (step == net::NameStep::Exhausted) return zmrERR_NO_RESULTS;
            if (step == net::NameStep::NotReady) return zmrERR_TIMEOUT;
            if (step == net::NameStep::Malformed) return zmrERR_GENERIC;
            if (step == net::NameStep::Complete) break;
        }
        uint8_t record[net::kScanReply] = {};
        const int32_t result = net::query(area, net::kCodeScanRecord, request, sizeof request, record, sizeof record);
        if (result != 0) return mapFlashResult(result);
        // The values are passed as value0, value1, value2, which is the reverse of their order in
        // the parameter list.
        net::unpack_scan_record(record, value0, value1, value2, capability, value7, wpaInfo, wpa2Info);
        return zmrOK;
    });
}

// The text is built in a local buffer and then copied out in the manner of strncpy. The parameter
// after capability is not used.
extern "C" ZMR_API zmrStatus zmrWlanGetSecurityText(char *text, uint32_t textSize, int32_t capability,
                                                    int32_t /*ignored*/, const zmrCipherInfo *wpaInfo,
                                                    const zmrCipherInfo *wpa2Info) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    return guarded([&]() -> zmrStatus {
        // This test comes before the null checks, so a null text with size 0 still returns zmrOK
        // and writes nothing.
        if (textSize == 0) return zmrOK;
        if (text == nullptr || wpaInfo == nullptr || wpa2Info == nullptr) return zmrERR_PARAMETER;
        char work[net::kSecurityTextWork];
        const size_t length = net::security_text(work, capability, *wpaInfo, *wpa2Info);
        // Like strncpy: the rest of the copied span is NUL-filled.
        const size_t span = std::min<size_t>(textSize, sizeof work);
        // Take textSize 10 and a buffer larger than that. A length of 4 copies 4 bytes and
        // zero-fills 6. A length of 15 copies 10 bytes, then byte 9 is overwritten with NUL. Bytes
        // past sizeof work are never touched.
        const size_t copied = std::min(length, span);
        std::memcpy(text, work, copied);
        std::memset(text + copied, 0, span - copied);
        // A length equal to textSize also fails, because there is no room left for the terminator.
        if (length >= textSize) {
            text[textSize - 1] = '\0';
            return zmrERR_PARAMETER;
        }
        return zmrOK;
    });
}
