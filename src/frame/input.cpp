// Typed input: one strict rule per kind of value, each with the reason a
// person reads when a text breaks it.
#include "input.h"

#include <cstdio>
#include <cstring>

#include "common/ean.h"
#include "common/hex.h"
#include "common/ipv4.h"
#include "common/utf8.h"
#include "frame.h"

namespace zmr::frame {
namespace {

// Longer texts are cut at this many bytes and marked with three dots.
constexpr size_t kQuotedMax = 40;  // bytes of the text a reason shows
constexpr uint32_t kMaxChannel = 63;
constexpr uint32_t kMaxPassphrase = 63;

// The text in single quotes, readable on one line whatever it holds.
std::string quoted(std::string_view text) {
    std::string out = "'";
    size_t i = 0;
    while (i < text.size() && i < kQuotedMax) {
        const auto c = uint8_t(text[i]);
        // A sequence longer than one byte is copied whole, so the part shown may run a few bytes
        // past kQuotedMax; a result of 0 marks a byte that is escaped below.
        const size_t n = common::utf8_sequence(text, i);
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        // Invalid bytes, control characters and DEL become \xHH and a backslash is doubled, so a
        // tab between a and b shows as 'a\x09b'.
        if (n == 0 || c < 0x20 || c == 0x7F || c == '\\') {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += c == '\\' ? std::string("\\\\") : std::string(esc);
        } else {
            out += char(c);
        }
        ++i;
    }
    if (i < text.size()) out += "...";
    return out + "'";
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Plain decimal digits up to max; no sign, blank or base prefix.
bool decimal(std::string_view text, uint64_t max, uint64_t &value) {
    // Allowing at most ten digits keeps v below 10^10, well inside uint64_t, before it is compared
    // with max; leading zeros pass, so 007 reads as 7.
    if (!all_digits(text) || text.size() > 10) return false;
    uint64_t v = 0;
    for (const char c : text) v = v * 10 + uint64_t(c - '0');
    if (v > max) return false;
    value = v;
    return true;
}

// Sets the reason and returns false, so a check can end with a single return refuse(...).
bool refuse(std::string &reason, std::string text) {
    reason = std::move(text);
    return false;
}

bool number(std::string_view text, uint64_t max, const char *what, zmrInputValue &value, std::string &reason) {
    uint64_t v = 0;
    if (!decimal(text, max, v))
        return refuse(reason, quoted(text) + " is not " + what + " (0 to " + std::to_string(max) +
                                  ", in decimal digits)");
    // Every max passed in here is at most UINT32_MAX, so the narrowing keeps the value.
    value.number = uint32_t(v);
    return true;
}

bool ean(std::string_view text, zmrInputValue &value, std::string &reason) {
    if (common::parse_ean13(text, value.ean_hi, value.ean_lo)) return true;
    // Thirteen digits that still fail are reported as a check-digit mismatch, together with the
    // digit ean13_check_digit computes.
    if (text.size() == 13 && all_digits(text))
        return refuse(reason, quoted(text) + " is not an EAN: its check digit should be " +
                                  std::to_string(common::ean13_check_digit(text)));
    return refuse(reason, quoted(text) + " is not an EAN (13 digits, the last a check digit)");
}

bool device(std::string_view text, zmrInputValue &value, std::string &reason) {
    // The text is split at the first colon; the EAN part is checked first, and its reason stands
    // if it fails.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return refuse(reason, quoted(text) + " is not EAN:SERIAL (13 digits, a colon, a serial number)");
    return ean(text.substr(0, colon), value, reason) &&
           number(text.substr(colon + 1), UINT32_MAX, "a serial number", value, reason);
}

bool ipv4(std::string_view text, zmrInputValue &value, std::string &reason) {
    if (!common::parse_dotted_quad(text, value.address.address))
        return refuse(reason, quoted(text) + " is not an IPv4 address (four numbers 0 to 255 with dots between)");
    value.address.type = zmrAddressTypeIPV4;
    return true;
}

bool ipv4_port(std::string_view text, zmrInputValue &value, std::string &reason) {
    // The last colon separates the port, so any earlier colon stays in the address part and fails
    // the dotted-quad check.
    const size_t colon = text.rfind(':');
    uint64_t port = 0;
    if (colon == std::string_view::npos || !common::parse_dotted_quad(text.substr(0, colon), value.address.address) ||
        !decimal(text.substr(colon + 1), 65535, port))
        return refuse(reason, quoted(text) + " is not an IPv4 address and port (e.g. 192.168.1.20:8080, port 0 to 65535)");
    // The port is stored little-endian, as zmrAddressFromString stores it: 8080 (0x1F90) gives
    // byte 4 = 0x90 and byte 5 = 0x1F.
    value.address.address[4] = uint8_t(port & 0xFF);
    value.address.address[5] = uint8_t(port >> 8);
    value.address.type = zmrAddressTypeIPV4_PORT;
    return true;
}

bool mac(std::string_view text, zmrInputValue &value, std::string &reason) {
    // The text must be exactly 17 characters, with colons at positions 2, 5, 8, 11 and 14 and a
    // hex digit everywhere else.
    bool ok = text.size() == 17;
    for (size_t i = 0; ok && i < 17; ++i) {
        if (i % 3 == 2) ok = text[i] == ':';
        else ok = common::hex_value(uint8_t(text[i])) >= 0;
    }
    if (!ok)
        return refuse(reason, quoted(text) + " is not a MAC address (six pairs of hex digits with colons between)");
    // Pair k sits at offsets 3k and 3k+1, high nibble first.
    for (size_t k = 0; k < 6; ++k)
        value.address.address[k] =
            uint8_t(common::hex_value(uint8_t(text[3 * k])) << 4 | common::hex_value(uint8_t(text[3 * k + 1])));
    value.address.type = zmrAddressTypeMAC;
    return true;
}

// Never quotes the passphrase: reasons end up on screens and in logs.
bool passphrase(std::string_view text, uint32_t min, zmrInputValue &value, std::string &reason) {
    // Characters are checked before length, so a text that breaks both rules is reported for its
    // characters.
    for (const char c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E)
            return refuse(reason, "the passphrase may hold printable ASCII characters only");
    // WEP passes a minimum of 1 and WPA a minimum of 8; the maximum is 63 for both.
    if (text.size() < min || text.size() > kMaxPassphrase)
        return refuse(reason, "the passphrase must have " + std::to_string(min) + " to " +
                                  std::to_string(kMaxPassphrase) + " characters, not " + std::to_string(text.size()));
    value.length = uint32_t(text.size());
    return true;
}

bool ssid(std::string_view text, zmrInputValue &value, std::string &reason) {
    // The bytes are taken as given, not checked as text; the reason for an empty SSID has no
    // quoted part.
    if (text.empty() || text.size() > zmrINPUT_SSID_MAX)
        return refuse(reason, "the SSID must have 1 to 32 bytes, not " + std::to_string(text.size()) +
                                  (text.empty() ? "" : " (" + quoted(text) + ")"));
    std::memcpy(value.bytes, text.data(), text.size());
    value.length = uint32_t(text.size());
    return true;
}

bool ssid_hex(std::string_view text, zmrInputValue &value, std::string &reason) {
    // Two hex digits make one byte, and at most twice zmrINPUT_SSID_MAX digits are allowed, so the
    // decoded bytes need no more room than a plain SSID.
    const bool ok = !text.empty() && text.size() % 2 == 0 && text.size() <= 2 * zmrINPUT_SSID_MAX &&
                    common::all_hex(text.data(), text.size());
    if (!ok) return refuse(reason, quoted(text) + " is not an SSID in hex (2 to 64 hex digits, two per byte)");
    common::read_hex(text.data(), text.size() / 2, value.bytes);
    value.length = uint32_t(text.size() / 2);
    return true;
}

}  // namespace

bool parse_input(uint32_t kind, std::string_view text, zmrInputValue &out, std::string &reason) {
    // The value is built in a local, so out changes only when parsing succeeds; on failure, the
    // reason is the one set by whichever check refused.
    zmrInputValue value{};
    value.kind = kind;
    bool ok = false;
    switch (kind) {
        case zmrINPUT_EAN: ok = ean(text, value, reason); break;
        case zmrINPUT_SERIAL: ok = number(text, UINT32_MAX, "a serial number", value, reason); break;
        case zmrINPUT_DEVICE: ok = device(text, value, reason); break;
        case zmrINPUT_CHANNEL: ok = number(text, kMaxChannel, "a channel number", value, reason); break;
        case zmrINPUT_PROFILE: ok = number(text, INT32_MAX, "a profile number", value, reason); break;
        case zmrINPUT_IPV4: ok = ipv4(text, value, reason); break;
        case zmrINPUT_IPV4_PORT: ok = ipv4_port(text, value, reason); break;
        case zmrINPUT_MAC: ok = mac(text, value, reason); break;
        case zmrINPUT_WEP_PASSPHRASE: ok = passphrase(text, 1, value, reason); break;
        case zmrINPUT_WPA_PASSPHRASE: ok = passphrase(text, 8, value, reason); break;
        case zmrINPUT_SSID: ok = ssid(text, value, reason); break;
        case zmrINPUT_SSID_HEX: ok = ssid_hex(text, value, reason); break;
        default: reason = "unknown kind of input " + std::to_string(kind); break;
    }
    if (ok) out = value;
    return ok;
}

}  // namespace zmr::frame

extern "C" ZMR_API zmrStatus zmrInputParse(uint32_t kind, const char *text, zmrInputValue *value, char *reason,
                                           uint32_t reason_size) {
    return zmr::frame::guarded([&]() -> zmrStatus {
        std::string why;
        bool ok = false;
        // Null arguments go through the same reason path as a refused text; nothing here checks
        // initialised().
        if (text == nullptr || value == nullptr) why = "no text or no place for its value was given";
        else ok = zmr::frame::parse_input(kind, text, *value, why);
        if (ok) return zmrOK;
        if (reason != nullptr && reason_size > 0) {
            // The reason is cut to reason_size - 1 bytes and always terminated; a null buffer or a
            // zero size skips it, and on success the buffer is left untouched.
            const size_t n = why.size() < reason_size - 1 ? why.size() : reason_size - 1;
            std::memcpy(reason, why.data(), n);
            reason[n] = '\0';
        }
        return zmrERR_PARAMETER;
    });
}
