// A device's state as the helper service sees it, asked over its pipe.
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "frame/frame.h"
#include "platform/message_pipe.h"
#include "service.h"
#include "service_states.h"

namespace zmr::service {
namespace {

// The longest request, "eanhi=4294967295,eanlo=...,question=1", has 63 bytes.
constexpr size_t kRequestSize = 96;

// States whose start result means something.
bool has_start_result(uint32_t state) {
    return state == kStateStarting || state == kStateUnwilling || state == kStateRediscoverPending;
}

// One question; false when the transaction failed.
bool ask(const char *request, int length, uint8_t (&reply)[kReplySize], uint32_t &reply_len) {
    if (length <= 0 || size_t(length) >= kRequestSize) return false;
    return platform::pipe_transaction(kPipeName, request, uint32_t(length), reply, sizeof reply, reply_len,
                                      kPipeTimeoutMs);
}

zmrStatus binary_status(const zmrDeviceInfo &info, uint32_t &state, uint32_t &start_info) {
    char request[kRequestSize];
    const int n = std::snprintf(request, sizeof request, "eanhi=%u,eanlo=%u,serial=%u,question=%d", info.ean_hi,
                                info.ean_lo, info.serial, 1);
    uint8_t reply[kReplySize];
    uint32_t r = 0;
    if (!ask(request, n, reply, r) || r != kBinaryReplySize || common::load_le32(reply) != 1) return zmrERR_TIMEOUT;
    const uint32_t start_result = common::load_le32(reply + 4);
    const uint32_t reply_state = common::load_le32(reply + 8);
    state = reply_state < kStateCount ? reply_state : kStateVoid;
    start_info = has_start_result(reply_state) && start_result < kStartResultCount ? start_result + 1 : 0;
    return zmrOK;
}

zmrStatus text_status(const zmrDeviceInfo &info, char *buffer, uint32_t buffer_len) {
    char request[kRequestSize];
    const int n = std::snprintf(request, sizeof request, "eanhi=%u,eanlo=%u,serial=%u", info.ean_hi, info.ean_lo,
                                info.serial);
    uint8_t reply[kReplySize];
    uint32_t r = 0;
    if (!ask(request, n, reply, r)) return zmrERR_TIMEOUT;
    if (r == 0) {
        buffer[0] = '\0';
        return zmrOK;
    }
    const auto *text = reinterpret_cast<const char *>(reply);
    const size_t length = strnlen(text, r);
    const size_t copied = length < buffer_len ? length : buffer_len;
    std::memcpy(buffer, text, copied);
    // The terminator goes where the reply's own would be (its last byte) or
    // at the buffer's end; a terminator inside the reply ends the text
    // there, so no stale byte of the buffer shows behind it.
    size_t end = (r < buffer_len ? r : buffer_len) - 1;
    if (length < end) end = length;
    buffer[end] = '\0';
    return zmrOK;
}

}  // namespace
}  // namespace zmr::service

using namespace zmr;

extern "C" ZMR_API zmrStatus zmrDeviceGetServiceStatus(const zmrDeviceInfo *info, uint32_t *state,
                                                       uint32_t *start_info) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (info == nullptr || state == nullptr || start_info == nullptr || info->ean_hi == 0 || info->ean_lo == 0)
            return zmrERR_PARAMETER;
        return service::binary_status(*info, *state, *start_info);
    });
}

extern "C" ZMR_API zmrStatus zmrDeviceGetServiceStatusText(const zmrDeviceInfo *info, char *buffer,
                                                           uint32_t buffer_len) {
    return frame::guarded([&]() -> zmrStatus {
        if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
        if (info == nullptr || buffer == nullptr || info->ean_hi == 0 || info->ean_lo == 0 || buffer_len == 0)
            return zmrERR_PARAMETER;
        return service::text_status(*info, buffer, buffer_len);
    });
}
