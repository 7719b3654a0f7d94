// Fuzzer bytes as the helper service's reply, through both status exports.
// The target stands in for the pipe transaction itself, so every byte reaches
// the reply rules as it would from the socket.
#include <cstring>

#include "platform/message_pipe.h"
#include "targets.h"
#include "zmrlib.h"

namespace {
const uint8_t *g_reply = nullptr;
size_t g_reply_size = 0;
}  // namespace

namespace zmr::platform {

bool pipe_transaction(const char *, const void *, uint32_t, void *reply, uint32_t reply_size, uint32_t &reply_len,
                      uint32_t) {
    // A reply larger than the buffer fails the transaction, as on the socket.
    if (g_reply_size > reply_size) return false;
    if (g_reply_size > 0) std::memcpy(reply, g_reply, g_reply_size);
    reply_len = uint32_t(g_reply_size);
    return true;
}

}  // namespace zmr::platform

namespace zmr::fuzz {

// The first byte chooses the text buffer's size (1 to 256), the rest is the reply.
int service_reply(const uint8_t *data, size_t size) {
    static const bool started = [] {
        zmrInitializeLibrary();
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const uint32_t buffer_len = uint32_t(data[0]) + 1;
    g_reply = data + 1;
    g_reply_size = size - 1;

    zmrDeviceInfo info{};
    info.ean_hi = 0x20123;
    info.ean_lo = 0x45200012;
    info.serial = 1;
    uint32_t state = 0xAAAA, start_info = 0xBBBB;
    const zmrStatus st = zmrDeviceGetServiceStatus(&info, &state, &start_info);
    if (st == zmrOK) {
        check(g_reply_size == 16 && g_reply[0] == 1, "only a valid 16-byte reply is taken");
        check(state <= 15 && start_info <= 7, "state and start_info in range");
        check(start_info == 0 || state == 3 || state == 8 || state == 9, "start_info only for its states");
    } else {
        check(st == zmrERR_TIMEOUT && state == 0xAAAA && start_info == 0xBBBB, "a refused reply touches nothing");
    }

    char buffer[512];
    std::memset(buffer, 0x5A, sizeof buffer);
    const zmrStatus text = zmrDeviceGetServiceStatusText(&info, buffer, buffer_len);
    check(text == (g_reply_size > 4096 ? zmrERR_TIMEOUT : zmrOK), "a text reply that fits is taken");
    if (text == zmrOK) {
        const void *end = std::memchr(buffer, 0, buffer_len);
        check(end != nullptr, "the text is terminated inside the buffer");
        const size_t length = size_t(static_cast<const char *>(end) - buffer);
        check(length == 0 || std::memcmp(buffer, g_reply, length) == 0, "the text is the reply's beginning");
        check(std::memchr(g_reply, 0, length) == nullptr, "the text ends at the reply's terminator at the latest");
    }
    for (size_t i = buffer_len; i < sizeof buffer; ++i) check(uint8_t(buffer[i]) == 0x5A, "nothing past the buffer");
    return 0;
}

}  // namespace zmr::fuzz
