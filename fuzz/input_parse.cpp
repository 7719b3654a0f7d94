#include <cstring>
#include <string>
#include <string_view>

#include "targets.h"
#include "zmrlib.h"

namespace zmr::fuzz {
namespace {

bool is_passphrase(uint32_t kind) {
    return kind == zmrINPUT_WEP_PASSPHRASE || kind == zmrINPUT_WPA_PASSPHRASE;
}

}  // namespace

int input_parse(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint32_t kind = data[0] % 16;  // the known kinds and a few unknown ones
    const uint32_t reason_size = data[1];
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);  // cut at a NUL, as C callers do
    const size_t length = std::strlen(text.c_str());

    zmrInputValue value, untouched;
    std::memset(&value, 0xA5, sizeof value);
    untouched = value;
    // A canary past the buffer's size shows a write beyond it.
    char reason[zmrINPUT_REASON_SIZE + 1];
    std::memset(reason, 0x5A, sizeof reason);
    const zmrStatus st = zmrInputParse(kind, text.c_str(), &value, reason, reason_size);
    check(st == zmrOK || st == zmrERR_PARAMETER, "a status other than done or refused");
    check(reason[reason_size] == 0x5A, "the reason ran past its buffer");
    if (st == zmrOK) {
        check(value.kind == kind, "the value names another kind");
        check(reason_size == 0 || static_cast<unsigned char>(reason[0]) == 0x5A, "a reason written on success");
        if (kind == zmrINPUT_SSID || kind == zmrINPUT_SSID_HEX)
            check(value.length >= 1 && value.length <= zmrINPUT_SSID_MAX, "an SSID length outside 1 to 32");
        if (kind == zmrINPUT_SSID) check(value.length == length && std::memcmp(value.bytes, text.data(), length) == 0,
                                         "an SSID is not its own bytes");
        if (kind == zmrINPUT_SSID_HEX) check(value.length * 2 == length, "two hex digits per SSID byte");
        if (is_passphrase(kind)) check(value.length == length, "a passphrase's length is its characters");
        // What a rule accepts reads the same the second time.
        zmrInputValue again;
        check(zmrInputParse(kind, text.c_str(), &again, nullptr, 0) == zmrOK &&
                  std::memcmp(&again, &value, sizeof value) == 0,
              "the same text read twice gives two values");
    } else {
        check(std::memcmp(&value, &untouched, sizeof value) == 0, "the value written on a refusal");
        if (reason_size > 0) {
            const void *end = std::memchr(reason, 0, reason_size);
            check(end != nullptr, "the reason has no NUL within its buffer");
            // A passphrase is never repeated; a short one may match other words by chance.
            if (is_passphrase(kind) && length >= 6 && reason_size == zmrINPUT_REASON_SIZE)
                check(std::string_view(reason).find(std::string_view(text.c_str(), length)) == std::string_view::npos,
                      "a refused passphrase repeated in its reason");
        }
    }
    return 0;
}

}  // namespace zmr::fuzz
