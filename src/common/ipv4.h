// Strict dotted-quad IPv4 text: exactly four decimal numbers 0-255 of one to
// three digits, separated by single dots, nothing before or after.
#pragma once
#include <cstdint>
#include <string_view>

namespace zmr::common {

// False, with octets untouched, when text is not a dotted quad.
constexpr bool parse_dotted_quad(std::string_view text, uint8_t octets[4]) {
    uint8_t out[4] = {};
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        unsigned value = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        out[part] = uint8_t(value);
    }
    if (i != text.size()) return false;
    for (int k = 0; k < 4; ++k) octets[k] = out[k];
    return true;
}

}  // namespace zmr::common
