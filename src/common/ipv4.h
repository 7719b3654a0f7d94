// IPv4 texts. Strict: exactly four decimal numbers 0-255 of one to three
// digits, separated by single dots, nothing before or after. Lenient: as
// decimal formatted input reads "%u.%u.%u.%u", for texts that the library
// has always taken so (zmrAddressFromString, the stored list's records).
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

// White space as formatted input skips it, independent of the locale.
constexpr bool is_format_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One decimal number as formatted input reads it from pos on: white space
// skipped, an optional sign, digits accumulating modulo 2^32 so that an
// over-long number cannot overflow. pos ends behind the digits.
constexpr bool scan_unsigned(std::string_view text, size_t &pos, uint32_t &value) {
    while (pos < text.size() && is_format_space(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const size_t first = pos;
    uint32_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') v = v * 10u + uint32_t(text[pos++] - '0');
    if (pos == first) return false;
    value = negative ? 0u - v : v;
    return true;
}

// The lenient reader: four numbers joined by dots, each keeping its low 8
// bits; pos ends behind the fourth, and what follows is the caller's. False,
// with octets untouched, when four numbers are not there.
constexpr bool read_ipv4_lenient(std::string_view text, size_t &pos, uint8_t octets[4]) {
    uint8_t out[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        uint32_t v = 0;
        if (!scan_unsigned(text, pos, v)) return false;
        out[i] = static_cast<uint8_t>(v);
    }
    for (int k = 0; k < 4; ++k) octets[k] = out[k];
    return true;
}

}  // namespace zmr::common
